#include "names/temporary_image_name.h"

#include "console/quoted_text.h"
#include "console/run_failure.h"
#include "files/file_status.h"
#include "files/identity_suffix.h"
#include "files/path_names.h"
#include "names/working_names.h"

namespace reelpack {

void refuse_temporary_image_name(const std::string& source) {
    std::size_t separator = last_separator(source);
    // Case is ignored as for the other working names: on a file system
    // that ignores it, ".BOOT_ANIMATION.IMG.x1y2z3" is the same name.
    const std::string name = lower_case_name(separator == std::string::npos ? source : source.substr(separator + 1));
    const std::string prefix = std::string(".") + image_file_name + ".";
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0 ||
        !temporary_suffix(name.substr(prefix.size())))
        return;
    throw run_failure(quoted(source) + " has the name shape of reelpack's temporary image (" + prefix +
                      "XXXXXX), which a run's clean-up may remove as its own; rename it first");
}

}  // namespace reelpack

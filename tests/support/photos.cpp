/*
 * Rewrites one EXIF tag of a JPEG in place through a child exiv2, turning a missing tool or failed
 * run into an exception.
 */
#include "support/photos.h"

#include <stdexcept>

#include "support/e2e.h"

namespace e2e {

void tag_orientation(const fs::path& dir, const std::string& name, int orientation) {
    const std::string exiv2 = "/usr/bin/exiv2";
    if (!fs::exists(exiv2)) throw std::runtime_error("exiv2 is missing: install the Debian package exiv2");
    run_options options;
    // A relative name is looked up from here, not from the test's own directory.
    options.cwd = dir;
    run_result r =
        run(exiv2, {exiv2, "-M", "set Exif.Image.Orientation Short " + std::to_string(orientation), name}, options);
    if (!r.exited || r.status != 0) throw std::runtime_error("exiv2 failed on " + name + ": " + r.err);
}

}  // namespace e2e

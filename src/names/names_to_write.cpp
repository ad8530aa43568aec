/*
 * Finds numbered names in the working directory and refuses names that a run must not write to.
 * Both refusals first collect every offending name and throw only afterwards, so that one failure
 * lists them all; they return quietly when there is none. name_list words the plural messages,
 * while a single name gets a sentence of its own.
 */
#include "names/names_to_write.h"

#include <algorithm>
#include <utility>

#include "console/quoted_text.h"
#include "console/run_failure.h"
#include "files/directories.h"
#include "files/file_status.h"
#include "names/working_names.h"

namespace reelpack {

std::string name_list(const std::vector<std::string>& names) {
    const std::size_t named = std::min<std::size_t>(names.size(), 8);
    std::string list;
    for (std::size_t i = 0; i < named; ++i) {
        // Compares with the full count, not with the number shown: three names end in " and ", but
        // of ten the first eight are joined by commas alone and the tail below adds " and 2 more".
        if (i > 0) list += i + 1 == names.size() ? " and " : ", ";
        list += quoted(names[i]);
    }
    if (named < names.size()) list += " and " + std::to_string(names.size() - named) + " more";
    return list;
}

std::vector<std::string> numbered_entries(std::string_view prefix, std::string_view suffix,
                                          std::optional<std::uint64_t> limit) {
    // Sorting pairs orders by number before spelling, so frame_9.rgba comes before frame_10.rgba,
    // and names that differ only in case, which share a number, still get a fixed order. Only the
    // match uses the lowered name; the entry is kept as the directory spells it, so prefix and
    // suffix must be given in lower case.
    std::vector<std::pair<std::uint64_t, std::string>> found;
    for (const std::string& entry : directory_entries("."))
        if (auto n = working_name_number(lower_case_name(entry), prefix, suffix))
            if (!limit || *n < *limit) found.emplace_back(*n, entry);
    std::sort(found.begin(), found.end());
    std::vector<std::string> names;
    names.reserve(found.size());
    for (auto& [n, name] : found) names.push_back(std::move(name));
    return names;
}

void refuse_linked_names(const std::vector<std::string>& names) {
    std::vector<std::string> linked;
    for (const std::string& name : names)
        if (has_other_links(name)) linked.push_back(name);
    if (linked.empty()) return;
    const bool one = linked.size() == 1;
    const std::string hint = one ? "removing it here takes away only this name: the file that its other link "
                                   "shows stays as it is"
                                 : "removing them here takes away only these names: the files that their other "
                                   "links show stay as they are";
    if (one)
        throw run_failure(quoted(linked[0]) +
                              " has other links (a symbolic link, or a file with other hard links); the run would "
                              "write its frame through it into a file of another name, so move it away first",
                          hint);
    throw run_failure(name_list(linked) +
                          ": each has other links (a symbolic link, or a file with other hard links); the run would "
                          "write its frames through them into files of other names, so move them away first",
                      hint);
}

// Here mere existence is enough to refuse, whether or not the entry has other links.
void refuse_taken_compressed_names(const std::vector<std::string>& names) {
    std::vector<std::string> taken;
    for (const std::string& name : names)
        if (entry_exists(name)) taken.push_back(name);
    if (taken.empty()) return;
    if (taken.size() == 1) throw run_failure(quoted(taken[0]) + " already exists; remove it or move it away first");
    throw run_failure(name_list(taken) + " already exist; remove them or move them away first");
}

}  // namespace reelpack

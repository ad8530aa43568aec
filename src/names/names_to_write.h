// The working names that a run is about to write, checked before it writes
// any of them: none may lead into a file of another name, and the
// compressed frames, which gzip never writes over, must all be free.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace reelpack {

// The names quoted and joined for a message: "a", "a" and "b", "a", "b"
// and "c"; the first eight by name, then how many more ("and 23 more").
std::string name_list(const std::vector<std::string>& names);

// The entries of the working directory whose names are prefix, N and suffix
// (as working_name_number reads them, in any case) with N below limit, or
// any N when there is no limit; ordered by N.
std::vector<std::string> numbered_entries(std::string_view prefix, std::string_view suffix,
                                          std::optional<std::uint64_t> limit = std::nullopt);

// Refuses with run_failure, naming all of them at once, when any of names
// is a symbolic link or a file with other hard links: a program writing
// there would change a file that another name shows, even when the run
// then fails. names are those that the run writes.
void refuse_linked_names(const std::vector<std::string>& names);

// Refuses with run_failure, naming all of them at once, when any of names
// exists: they are the compressed frames that the run would have gzip
// write, and a killed run leaves many.
void refuse_taken_compressed_names(const std::vector<std::string>& names);

}  // namespace reelpack

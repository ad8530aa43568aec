// An output file that appears under its name only when it is complete: it
// is written under a temporary name beside the target, and given the
// target name at the end. Until then the temporary file is removed on every
// way out. While it is written the writer holds a lock on it (flock; on
// Windows its open handle, which lets no one else write it), so that a
// later run can tell a temporary file that a killed writer left (unlocked)
// from one that is being written.
//
// The temporary name is "." + base name + "." + the six characters that
// identity_suffix gives for the file's own index: the writer creates the
// file, locks it, and then gives it that name, never replacing anything
// there. That ending is what lets a later run prove a file of this name
// shape its own; it leaves every other one alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace reelpack {

class new_file {
public:
    // Creates the temporary file "." + base name + ".XXXXXX" in target's
    // directory, with the usual mode (0666 less the umask), locks it and
    // gives it the ending of its index (see above).
    // Throws run_failure when it cannot.
    explicit new_file(std::string target);
    // Removes the temporary file unless a commit has succeeded.
    ~new_file();
    new_file(const new_file&) = delete;
    new_file& operator=(const new_file&) = delete;

    const std::string& target() const { return target_; }
    const std::string& temp_name() const { return temp_; }
    // The platform's descriptor, for a child's standard output or a copy.
    int descriptor() const { return fd_; }

    // Writes all of bytes at the end; throws run_failure when a write fails.
    void append(const std::uint8_t* bytes, std::size_t count);
    // Writes all of bytes at offset; throws run_failure when it fails.
    void write_at(std::uint64_t offset, const std::uint8_t* bytes, std::size_t count);

    // Closes the file (checked) and renames it to the target, replacing
    // whatever stands there; the lock is held until the rename is done.
    void commit_replacing();
    // Closes the file, checks that something was written, and gives it the
    // target name, which fails rather than replace anything.
    void commit_new();

private:
    void close_checked();

    std::string target_;
    std::string temp_;
    int fd_ = -1;
    bool committed_ = false;
};

// What the sweep looks for in a temporary file's first bytes (up to
// temporary_start_size of them; fewer when the file is shorter, none when it
// is empty): true when they may be the start of what the writer writes.
using start_check = bool (*)(const std::uint8_t* bytes, std::size_t count);
inline constexpr std::size_t temporary_start_size = 16;

// Removes the temporary files "." + base name + ".XXXXXX" beside target
// that a killed writer left: those that it can prove were made by the tools
// and are abandoned. Such a file is a regular file whose ending is the
// identity_suffix of its own index, no one holds locked (or, on Windows,
// open), and whose first bytes pass plausible_start. Every other file of
// that shape stays as it is, and its name is returned, so that the caller
// can say so; files of other names are not looked at.
std::vector<std::string> remove_abandoned_temporaries(const std::string& target, start_check plausible_start) noexcept;

// The same sweep over the temporary files of many targets in one directory
// at once: dir is "" or ends in a separator, and is_temporary_name says of
// a name there (without dir) whether it is the temporary name of one of the
// targets, that is "." + a target's base name + "." + six letters or digits
// (names without those six are never looked at). Returns the names, with
// dir, of the files of that shape that it leaves.
using temporary_name_check = bool (*)(const std::string& name);
std::vector<std::string> remove_abandoned_temporaries_in(const std::string& dir, temporary_name_check is_temporary_name,
                                                         start_check plausible_start) noexcept;

// The directory part of target ("" or ending in a separator) and the start
// of its temporary files' names there ("." + base name + ".").
std::pair<std::string, std::string> temporary_prefix(const std::string& target);

// The platform's part of the sweep: removes the temporary file at name,
// whose ending is suffix, when it is proven abandoned (see above); true when
// it is gone, also when it was gone before.
bool remove_if_abandoned(const std::string& name, const std::string& suffix, start_check plausible_start);

}  // namespace reelpack

// An output file that appears under its name only when it is complete: it
// is written under a unique temporary name beside the target, and given
// the target name at the end. Until then the temporary file is removed on
// every way out. While it is written the writer holds a lock (flock) on
// it, so that a later run can tell a temporary file that a killed writer
// left (unlocked) from one that is being written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace reelpack {

class new_file {
public:
    // Creates the temporary file "." + base name + ".XXXXXX" in target's
    // directory, with the usual mode (0666 less the umask), and locks it.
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

// Removes the temporary files "." + base name + ".XXXXXX" beside target
// that no writer holds locked: a writer that was killed left them. Files of
// other names, and those that a running writer holds, stay.
void remove_abandoned_temporaries(const std::string& target) noexcept;

}  // namespace reelpack

// An output file that appears under its name only when it is complete, and
// never over a file that is already there: it is written under a unique
// temporary name beside the target, and linked to the target name at the
// end, which fails rather than replace anything.
#pragma once

#include <string>

namespace reelinspect {

// True when a directory entry of any kind stands at name (no link followed).
bool entry_exists(const std::string& name);

class new_file {
public:
    // Creates the temporary file in target's directory. Throws
    // reelpack::run_failure when it cannot.
    explicit new_file(std::string target);
    // Removes the temporary file unless commit() has succeeded.
    ~new_file();
    new_file(const new_file&) = delete;
    new_file& operator=(const new_file&) = delete;

    int fd() const { return fd_; }
    const std::string& target() const { return target_; }

    // Closes the file, checks that something was written, and gives it the
    // target name. Throws run_failure when target exists or any step fails.
    void commit();

private:
    std::string target_;
    std::string temp_;
    int fd_ = -1;
    bool committed_ = false;
};

}  // namespace reelinspect

/*
 * Tracks the files to remove if the run fails, and answers questions about names on disk. Names
 * enter the list through note_created and leave through forget_created; remove_created unlinks
 * whatever is still listed, so a finished file must be forgotten before then.
 */
#include "run/working_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "run/interrupt.h"
#include "run/messages.h"

namespace reelpack {

void note_created(created_files& files, const std::string& name) {
    if (std::find(files.names.begin(), files.names.end(), name) == files.names.end())
        files.names.push_back(name);
}

void forget_created(created_files& files, const std::string& name) {
    files.names.erase(std::remove(files.names.begin(), files.names.end(), name), files.names.end());
}

void keep_failed_input(created_files& files, const std::string& name) {
    if (interrupting_signal() == 0) forget_created(files, name);
}

void remove_created(created_files& files) {
    // Results go unchecked so that one stubborn file does not stop the removal of the rest.
    for (const std::string& name : files.names) ::unlink(name.c_str());
    files.names.clear();
}

bool name_taken(const std::string& name) {
    struct stat info;
    return ::lstat(name.c_str(), &info) == 0;
}

bool is_the_image_file(const std::string& name) {
    struct stat source, image;
    // Equal device and inode numbers reveal the same file behind another spelling, a hard link or
    // a symbolic link, which comparing names would miss.
    return ::stat(name.c_str(), &source) == 0 && ::stat("boot_animation.img", &image) == 0 &&
           source.st_dev == image.st_dev && source.st_ino == image.st_ino;
}

void remove_file(const std::string& name) {
    if (::unlink(name.c_str()) != 0 && errno != ENOENT)
        throw run_failure("cannot remove " + name + ": " + std::strerror(errno));
}

}  // namespace reelpack

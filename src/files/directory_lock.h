// One run at a time in a working directory. Two runs there would write and
// remove the same working names, and one could pack the other's frames, so
// a run holds an exclusive lock on its working directory from before its
// first check to its end, and a second run that finds it taken is refused.
//
// The lock adds no file to the directory, and it goes with the process that
// holds it: a run that was killed never blocks a later one. On POSIX
// systems it is flock on a descriptor of the directory itself; on Windows a
// named mutex whose name is made from the volume's serial number and the
// directory's file ID. Neither is inherited by the programs that the run
// starts, so a program that outlives a killed run holds nothing.
#pragma once

namespace reelpack {

class directory_lock {
public:
    // Takes the lock of the current directory. Throws run_failure with
    // "another reelpack run is working in this directory" when another
    // process holds it, and with the reason when it cannot be taken.
    directory_lock();
    // Lets the lock go.
    ~directory_lock();
    directory_lock(const directory_lock&) = delete;
    directory_lock& operator=(const directory_lock&) = delete;

private:
#ifdef _WIN32
    void* mutex_ = nullptr;  // the mutex's HANDLE, owned by the thread that took it
#else
    int fd_ = -1;  // the directory, opened for the lock only
#endif
};

}  // namespace reelpack

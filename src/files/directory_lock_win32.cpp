// The working directory's lock on Windows: a named mutex whose name is made
// from the directory's identity (the volume's serial number and the
// directory's file ID), so that every path to the directory names the same
// mutex. Windows gives up a mutex whose owner has ended (the next waiter
// finds it abandoned) and removes it with its last handle, so a killed run
// blocks nothing. The handle is not inheritable: programs that the run
// starts hold nothing.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <string>

#include "console/run_failure.h"
#include "files/directory_lock.h"
#include "os/win32_text.h"

namespace reelpack {

namespace {

// "reelpack-directory-SSSSSSSS-IIIIIIIIIIIIIIII" for the current directory,
// in hexadecimal. Throws run_failure when the directory cannot be looked at.
std::wstring mutex_name_of_working_directory() {
    HANDLE dir = CreateFileW(L".", FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (dir == INVALID_HANDLE_VALUE)
        throw run_failure("cannot open the working directory to lock it: " + win32::last_error_text());
    BY_HANDLE_FILE_INFORMATION info;
    BOOL ok = GetFileInformationByHandle(dir, &info);
    std::string error = ok ? "" : win32::last_error_text();
    CloseHandle(dir);
    if (!ok) throw run_failure("cannot lock the working directory: " + error);
    wchar_t name[64];
    std::swprintf(name, sizeof name / sizeof name[0], L"reelpack-directory-%08lx-%08lx%08lx",
                  static_cast<unsigned long>(info.dwVolumeSerialNumber),
                  static_cast<unsigned long>(info.nFileIndexHigh), static_cast<unsigned long>(info.nFileIndexLow));
    return name;
}

}  // namespace

directory_lock::directory_lock() {
    const std::wstring name = mutex_name_of_working_directory();
    // The global namespace reaches runs in every session; where this process
    // may not create objects there, its own session's namespace still keeps
    // the runs of one user apart.
    HANDLE mutex = CreateMutexW(nullptr, FALSE, (L"Global\\" + name).c_str());
    if (!mutex && GetLastError() == ERROR_ACCESS_DENIED) mutex = CreateMutexW(nullptr, FALSE, (L"Local\\" + name).c_str());
    if (!mutex) throw run_failure("cannot lock the working directory: " + win32::last_error_text());
    DWORD waited = WaitForSingleObject(mutex, 0);
    if (waited == WAIT_TIMEOUT) {
        CloseHandle(mutex);
        throw run_failure("another reelpack run is working in this directory");
    }
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        std::string error = win32::last_error_text();
        CloseHandle(mutex);
        throw run_failure("cannot lock the working directory: " + error);
    }
    mutex_ = mutex;
}

directory_lock::~directory_lock() {
    if (!mutex_) return;
    ReleaseMutex(static_cast<HANDLE>(mutex_));
    CloseHandle(static_cast<HANDLE>(mutex_));
}

}  // namespace reelpack

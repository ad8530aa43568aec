// The private folder's files and its removal, on Windows. A file made in
// the user's temporary folder has that folder's rights: the user's alone.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>
#include <vector>

#include "console/quoted_text.h"
#include "console/run_failure.h"
#include "files/file_calls_win32.h"
#include "files/private_files.h"
#include "os/win32_text.h"

namespace reelpack {

std::string temporary_folder() {
    std::wstring path(MAX_PATH + 1, L'\0');
    DWORD n = GetTempPathW(static_cast<DWORD>(path.size()), path.data());
    // On success n is the length without the terminating null; a larger n is the size that the
    // buffer would have needed. Either failure falls back to the working directory.
    if (n == 0 || n > path.size()) return ".\\";
    path.resize(n);
    if (path.back() != L'\\' && path.back() != L'/') path += L'\\';
    return win32::narrow(path);
}

void write_private_file(const std::string& name, const std::string& text) {
    // CREATE_NEW fails when name exists, and share mode 0 keeps others from opening the file until
    // the handle is closed.
    HANDLE handle = CreateFileW(widen(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                nullptr);
    if (handle == INVALID_HANDLE_VALUE) throw run_failure("cannot create " + quoted(name) + ": " + last_error_text());
    try {
        write_all(handle, reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), name);
    } catch (...) {
        CloseHandle(handle);
        throw;
    }
    if (!CloseHandle(handle)) throw run_failure("cannot write " + quoted(name) + ": " + last_error_text());
}

// Empties each folder before removing it, calling itself for real subfolders. The conversions and
// strings may throw, so the catch below keeps exceptions inside this noexcept function.
void remove_tree_quietly(const std::string& dir) noexcept {
    try {
        const std::wstring root = widen(dir);
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileW((root + L"\\*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring entry = found.cFileName;
                // Both entries must be skipped, or the walk would call itself on the same folder
                // or climb to its parent. In a do-while, continue still runs FindNextFileW, so the
                // search moves on.
                if (entry == L"." || entry == L"..") continue;
                const std::wstring path = root + L"\\" + entry;
                // A junction or a link is removed as itself, never entered.
                if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                    !(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
                    remove_tree_quietly(win32::narrow(path));
                else if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    RemoveDirectoryW(path.c_str());
                else
                    DeleteFileW(path.c_str());
            } while (FindNextFileW(search, &found));
            // The search handle keeps the folder open, so it is closed before the folder itself is
            // removed.
            FindClose(search);
        }
        // Removes only an empty folder, so one whose entries could not all be deleted stays.
        RemoveDirectoryW(root.c_str());
    } catch (...) {
    }
}

}  // namespace reelpack

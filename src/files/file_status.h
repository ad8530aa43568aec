// What stands at a name: the kind of directory entry, whether it can be
// opened for reading, and which file it is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace reelpack {

enum class entry_kind { none, regular, directory, fifo, device, socket, symbolic_link, other };

// The entry at name itself, no link followed; none when nothing is there.
entry_kind entry_at(const std::string& name);

// The kind of what name leads to, links followed; none when nothing does.
entry_kind target_kind(const std::string& name);

// The size in bytes of what name leads to (links followed); nothing when
// nothing is there or it cannot be looked at.
std::optional<std::uint64_t> size_at(const std::string& name);

// True when a directory entry of any kind stands at name (no link followed).
bool entry_exists(const std::string& name);

// True when writing into name would change what another name shows too: a
// symbolic link stands there, or a regular file that has other hard links
// (a link of the user's, a backup made with "cp -al"). False when nothing
// is there.
bool has_other_links(const std::string& name);

// "a directory", "a FIFO" (on Windows "a pipe"), "a device", "a socket", "a symbolic link" or
// "not a regular file", for messages.
std::string entry_kind_text(entry_kind kind);
// What the system calls a FIFO in messages: "a FIFO", on Windows "a pipe".
std::string fifo_kind_text();

// What opening name for reading found. The open never blocks, also on a
// FIFO with no writer.
struct read_probe {
    enum class result {
        regular,        // a regular file that can be read
        missing,        // no entry at the name (or a path through a non-directory)
        dangling_link,  // a symbolic link to nothing
        not_regular,    // a directory, FIFO, device or socket: kind says which
        unreadable,     // there, but the open failed: error holds why
    };
    result outcome = result::missing;
    entry_kind kind = entry_kind::none;
    std::string error;
};
read_probe probe_for_reading(const std::string& name);

// Which file a name leads to (links followed), for telling whether two
// names are one file.
struct file_identity {
    std::uint64_t device = 0;
    std::uint64_t index = 0;
    friend bool operator==(const file_identity&, const file_identity&) = default;
};
std::optional<file_identity> identity_of(const std::string& name);

// What tells one state of a file from another: the file, its size and the
// time it was last written, to the resolution that the file system keeps.
struct file_version {
    file_identity identity;
    std::uint64_t size = 0;
    std::int64_t written = 0;  // in the system's own units
    friend bool operator==(const file_version&, const file_version&) = default;
};
// The version of the file at name (links followed); nothing when there is
// none or it cannot be looked at.
std::optional<file_version> version_of(const std::string& name);

// True when both names lead to one and the same file.
bool same_file(const std::string& a, const std::string& b);

}  // namespace reelpack

// Whether the tool may make files in a directory, and how much room is
// left there, asked of the system without adding a file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace reelpack {

// Empty when this process, with its effective user and groups, may create
// and remove files in the directory dir; otherwise the system's reason
// ("Permission denied", "Read-only file system").
std::string why_not_writable(const std::string& dir);

// The bytes that this process's user may still write on the file system
// that holds dir; nothing when the system does not say.
std::optional<std::uint64_t> free_space(const std::string& dir);

}  // namespace reelpack

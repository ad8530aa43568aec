// The fixed working names, and the list of files that this run created, so
// that a failed or interrupted run removes them again.
#pragma once

#include <string>
#include <vector>

namespace reelpack {

inline constexpr const char* coalesced_gif_name = "temp.gif";
inline constexpr const char* split_output_name = "frame.png";
inline constexpr const char* split_frame_pattern = "frame-%d.png";
inline constexpr const char* raw_frame_pattern = "frame_%d.rgba";
inline constexpr const char* compressed_suffix = ".gz";

// Files this run created that are not yet final. On failure they are
// removed; the input of the failed step is taken off the list first.
struct created_files {
    std::vector<std::string> names;
};

void note_created(created_files& files, const std::string& name);
void forget_created(created_files& files, const std::string& name);
// Takes the input of a failed step off the list, so that the cleanup keeps
// it. After an interruption it does nothing: a stopped run removes all of
// its own files, whatever step it was in.
void keep_failed_input(created_files& files, const std::string& name);
// Removes every listed file, ignoring names that are already gone.
void remove_created(created_files& files);

// True when a directory entry of any kind stands at name (no links followed).
bool name_taken(const std::string& name);

// True when name and boot_animation.img in the working directory are one
// and the same file (a source that the finished image would replace).
bool is_the_image_file(const std::string& name);

// Removes name; throws run_failure when it exists and cannot be removed.
void remove_file(const std::string& name);

}  // namespace reelpack

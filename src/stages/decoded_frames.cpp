#include "stages/decoded_frames.h"

#include <cstdio>

#include "console/quoted_text.h"
#include "console/run_failure.h"
#include "files/directory_space.h"
#include "image/image_format.h"
#include "names/frame_file.h"
#include "stages/clip_probe.h"
#include "stages/clip_window.h"

namespace reelpack {

namespace {

// A frame's time: to the millisecond, without the zeros after the second
// decimal ("1.96", "2.0", "0.033").
std::string frame_time_text(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    std::string t = text;
    while (t.size() > 1 && t.back() == '0' && t[t.size() - 2] != '.') t.pop_back();
    return t;
}

// Refuses a decode that wrote no frames, saying why when -start lies past
// the clip's last frame or its end.
[[noreturn]] void refuse_no_frames(const run_settings& settings, const std::string& clip, const clip_facts& facts,
                      std::int64_t count) {
    if (!settings.start.empty() && count == 0) {
        // ffmpeg drops a frame that starts before -start, also the last
        // one, which is still shown until the clip's end: a start between
        // the two is past the last frame, not the end.
        const bool past_end = facts.duration && settings.start_seconds >= *facts.duration;
        if (auto last = past_end ? std::nullopt : last_frame_time(clip, settings.start);
            last && *last < settings.start_seconds)
            throw run_failure("-start=" + settings.start + " is past the clip's last frame (" +
                              frame_time_text(*last) + " s)");
        std::string end = facts.duration ? " (" + seconds_text(*facts.duration) + " s)" : "";
        throw run_failure("-start=" + settings.start + " is past the clip's end" + end);
    }
    throw run_failure("ffmpeg wrote no frames from " + quoted(clip));
}

}  // namespace

std::string full_disk_hint(const run_settings& settings, const clip_facts& facts) {
    auto free = free_space(".");
    if (!free || *free >= clip_frame_bytes(settings, facts) + 64u * 1024u) return "";
    return "the working directory's file system has only " + std::to_string(*free) +
           (*free == 1 ? " byte" : " bytes") + " free, less than one more frame takes; make room there and run again";
}

void take_decoded_frame(const run_settings& settings, const std::string& clip, const clip_facts& facts,
                        const std::string& name, working_ledger& ledger, frame_size_tally& sizes) {
    // ffmpeg says it wrote this one, also where the file system's clock
    // is too coarse to tell it from an earlier run's.
    ledger.note_created(name);
    if (!frame_file_exists(name)) throw run_failure("ffmpeg left no " + quoted(name) + " from " + quoted(clip));
    // -sv and -lv ask ffmpeg for frames of the screen's size: one of
    // another size is a failed decode, not a frame to warn about.
    if (settings.size != frame_sizing::own) {
        const std::uint64_t resized_bytes = clip_frame_bytes(settings, facts);
        auto bytes = size_at(name);
        if (bytes && *bytes != resized_bytes)
            throw run_failure("ffmpeg wrote " + quoted(name) + " from " + quoted(clip) + " with " +
                              std::to_string(*bytes) + " bytes, where a frame of " + std::to_string(screen_width) +
                              "x" + std::to_string(settings.size == frame_sizing::screen ? full_height : strip_height) +
                              " has " + std::to_string(resized_bytes));
    }
    sizes.note_file(name, clip);
}

std::int64_t checked_frame_count(const run_settings& settings, const std::string& clip, const clip_facts& facts,
                                 std::int64_t count, std::int64_t noted) {
    if (count <= 0) refuse_no_frames(settings, clip, facts, count);
    if (count > max_frame_index) throw run_failure("ffmpeg wrote more frames from " + quoted(clip) + " than an image holds");
    // A new frame after those that ffmpeg reported is its own too: its
    // report is wrong, and so is any image made from it.
    if (noted > count)
        throw run_failure("ffmpeg wrote " + std::to_string(noted) + " frames from " + quoted(clip) + " but reported " +
                          std::to_string(count));
    return count;
}

}  // namespace reelpack

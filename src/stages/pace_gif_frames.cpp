// A GIF at the rate of -fps=N: each GIF frame is shown for its own delay,
// in an animation of N frames a second. Before the split the animation's
// frames are counted from the GIF's delays, so that one whose raw frames
// would not fit is refused before anything is written. Before conversion
// the split frames that are never on screen go, so that each frame is
// converted once; after it, a frame that stays on screen for several
// animation frames is copied into them, each copy written under a hidden
// temporary name and renamed when whole (names/pacing_copies.h).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "console/quoted_text.h"
#include "console/run_failure.h"
#include "files/copy_range.h"
#include "files/file_status.h"
#include "files/input_file.h"
#include "files/name_changes.h"
#include "files/new_file.h"
#include "image/frame_size_tally.h"
#include "image/image_format.h"
#include "names/frame_file.h"
#include "names/pacing_copies.h"
#include "names/working_names.h"
#include "sources/gif_timing.h"
#include "stages/free_space_check.h"
#include "stages/stages.h"

namespace reelpack {

namespace {

// The first animation frame of each GIF frame of gif at -fps, and then the
// number of animation frames (see frames_at_rate). Throws run_failure when
// they are more than an image can hold.
std::vector<std::int64_t> paced_frames(const run_settings& settings, const std::string& gif,
                                       const std::vector<int>& delays) {
    std::vector<std::int64_t> first = frames_at_rate(delays, settings.fps);
    if (first.back() > max_frame_index)
        throw run_failure(quoted(gif) + " lasts too long for an image at -fps=" + std::to_string(settings.fps));
    return first;
}

// Where each GIF frame falls in the animation (see frames_at_rate).
// Throws run_failure when the delays cannot be read for exactly
// split_frames frames, the number that the split made.
std::vector<std::int64_t> animation_frames(const run_settings& settings, std::int32_t split_frames) {
    const std::string gif = frame_pattern(settings.pattern).name(0);
    auto delays = read_gif_frame_delays(gif);
    if (!delays || delays->size() != static_cast<std::size_t>(split_frames))
        throw run_failure("cannot tell the delays of the " + std::to_string(split_frames) + " frames of " + quoted(gif),
                          "without -fps every frame is shown once");
    return paced_frames(settings, gif, *delays);
}

// True when GIF frame i is on screen in the animation.
bool shown(const std::vector<std::int64_t>& first, std::size_t i) { return first[i + 1] != first[i]; }

// Copies the raw frame from to a new file to, which appears whole.
void copy_frame(const std::string& from, const std::string& to) {
    input_file in(from);
    new_file out(to);
    if (append_copy(in, out, static_cast<std::int64_t>(in.size())) != static_cast<std::int64_t>(in.size()))
        throw run_failure(quoted(from) + " became shorter while it was copied");
    out.commit_replacing();
}

}  // namespace

frame_series select_gif_frames(const run_settings& settings, const frame_series& frames, working_ledger& ledger) {
    const std::vector<std::int64_t> first = animation_frames(settings, frames.count);
    // The frames on screen keep their order and take the lowest indices.
    // Each moves to an index at or below its own, whose frame has gone or
    // moved already.
    std::int32_t kept = 0;
    for (std::int32_t i = 0; i < frames.count; ++i) {
        const std::string name = frames.pattern.name(i);
        if (!shown(first, static_cast<std::size_t>(i))) {
            remove_file(name);
            ledger.forget(name);
            continue;
        }
        if (kept != i) {
            const std::string target = frames.pattern.name(kept);
            ledger.note_created(target);
            rename_file(name, target);
            ledger.forget(name);
        }
        ++kept;
    }
    frame_series selected = frames;
    selected.count = kept;
    return selected;
}

frame_series pace_gif_frames(const run_settings& settings, const frame_series& frames, working_ledger& ledger) {
    // The delays once more: the kept frames are those on screen, in order.
    const std::string gif = frame_pattern(settings.pattern).name(0);
    const auto delays = read_gif_frame_delays(gif);
    if (!delays) throw run_failure("cannot tell the delays of the frames of " + quoted(gif));
    const std::vector<std::int64_t> all = animation_frames(settings, static_cast<std::int32_t>(delays->size()));
    std::vector<std::int64_t> first;  // of each kept frame, then the end
    for (std::size_t i = 0; i + 1 < all.size(); ++i)
        if (shown(all, i)) first.push_back(all[i]);
    first.push_back(all.back());
    if (first.size() != static_cast<std::size_t>(frames.count) + 1)
        throw run_failure(quoted(gif) + " changed while the run converted its frames");
    // Copies that a run killed while it paced left would take room that
    // this run needs; those that cannot be proven such are named after the
    // run, by the image stage.
    remove_abandoned_pacing_copies();
    // From the last frame down: frame j moves up to its first animation
    // frame, which lies at or above j, past every frame still to move, and
    // is copied into the rest of its run.
    std::vector<std::optional<std::uint64_t>> bytes(static_cast<std::size_t>(frames.count));
    for (std::int32_t j = frames.count - 1; j >= 0; --j) {
        const std::int32_t begin = static_cast<std::int32_t>(first[static_cast<std::size_t>(j)]);
        const std::int32_t end = static_cast<std::int32_t>(first[static_cast<std::size_t>(j) + 1]);
        const std::string name = frames.pattern.name(j);
        const std::string target = frames.pattern.name(begin);
        if (begin != j) {
            ledger.note_created(target);
            rename_file(name, target);
            ledger.forget(name);
        }
        bytes[static_cast<std::size_t>(j)] = size_at(target);
        for (std::int32_t k = begin + 1; k < end; ++k) {
            const std::string copy = frames.pattern.name(k);
            ledger.note_created(copy);
            copy_frame(target, copy);
        }
    }
    // The sizes are told of the image's frames, each copy counted: the
    // conversion, which saw each GIF frame once, left them to this stage.
    frame_size_tally sizes;
    for (std::int32_t j = 0; j < frames.count; ++j) {
        const auto& size = bytes[static_cast<std::size_t>(j)];
        if (!size) continue;
        for (std::int64_t k = first[static_cast<std::size_t>(j)]; k < first[static_cast<std::size_t>(j) + 1]; ++k)
            sizes.note(frames.pattern.name(static_cast<std::int32_t>(k)), gif, *size);
    }
    sizes.warn();
    frame_series paced_frames = frames;
    paced_frames.count = static_cast<std::int32_t>(first.back());
    return paced_frames;
}

void check_gif_pacing(const run_settings& settings, const std::string& gif) {
    if (!paced_gif(settings)) return;
    const gif_reading reading = read_gif(gif, gif_depth::records);
    if (reading.delays.empty()) return;
    std::vector<int> delays;
    for (const std::optional<int>& stored : reading.delays) delays.push_back(played_delay(stored));
    const std::int64_t records = paced_frames(settings, gif, delays).back();
    const std::uint64_t each = raw_frame_bytes(settings.size, static_cast<std::uint64_t>(reading.width),
                                               static_cast<std::uint64_t>(reading.height));
    std::string hint = "a lower -fps=N makes fewer frames, and without -fps each frame of the GIF is one frame";
    if (settings.size == frame_sizing::own && each > screen_frame_bytes)
        hint += "; -sg and -lg make smaller ones";
    else if (settings.size == frame_sizing::own && each > strip_frame_bytes)
        hint += "; -lg makes smaller ones";
    refuse_frames_beyond_free_space(gif, static_cast<std::uint64_t>(records), false, each, hint);
}

}  // namespace reelpack

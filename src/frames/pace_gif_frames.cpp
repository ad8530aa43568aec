// A GIF at the rate of -fps=N: each GIF frame is shown for its own delay,
// in an animation of N frames a second. Before conversion the split frames
// that are never on screen go, so that each frame is converted once; after
// it, a frame that stays on screen for several animation frames is copied
// into them.
#include <string>
#include <vector>

#include "console/messages.h"
#include "files/copy_range.h"
#include "files/file_status.h"
#include "files/input_file.h"
#include "files/new_file.h"
#include "frames/gif_timing.h"
#include "frames/stages.h"
#include "names/frame_file.h"
#include "names/working_names.h"

namespace reelpack {

namespace {

bool paced(const run_settings& settings) { return settings.input == input_kind::gif && settings.fps > 0; }

// Where each GIF frame falls in the animation (see frames_at_rate).
// Throws run_failure when the delays cannot be read for exactly
// split_frames frames, the number that the split made.
std::vector<std::int64_t> animation_frames(const run_settings& settings, std::int32_t split_frames) {
    const std::string gif = frame_pattern(settings.pattern).name(0);
    auto delays = read_gif_frame_delays(gif);
    if (!delays || delays->size() != static_cast<std::size_t>(split_frames))
        throw run_failure("cannot tell the delays of the " + std::to_string(split_frames) + " frames of " + quoted(gif),
                          "without -fps every frame is shown once");
    std::vector<std::int64_t> first = frames_at_rate(*delays, settings.fps);
    if (first.back() > max_frame_index)
        throw run_failure(quoted(gif) + " lasts too long for an image at -fps=" + std::to_string(settings.fps));
    return first;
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
    if (!paced(settings)) return frames;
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
    if (!paced(settings)) return frames;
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
    // From the last frame down: frame j moves up to its first animation
    // frame, which lies at or above j, past every frame still to move, and
    // is copied into the rest of its run.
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
        for (std::int32_t k = begin + 1; k < end; ++k) {
            const std::string copy = frames.pattern.name(k);
            ledger.note_created(copy);
            copy_frame(target, copy);
        }
    }
    frame_series paced_frames = frames;
    paced_frames.count = static_cast<std::int32_t>(first.back());
    return paced_frames;
}

}  // namespace reelpack

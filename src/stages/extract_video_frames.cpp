#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "console/live_line.h"
#include "console/messages.h"
#include "console/quoted_text.h"
#include "console/run_failure.h"
#include "files/directory_space.h"
#include "image/frame_size_tally.h"
#include "image/image_format.h"
#include "names/working_names.h"
#include "process/program.h"
#include "stages/clip_decoder.h"
#include "stages/clip_flow.h"
#include "stages/clip_probe.h"
#include "stages/clip_window.h"
#include "stages/decoded_frames.h"
#include "stages/frame_steps.h"
#include "stages/free_space_check.h"
#include "stages/stages.h"
#include "arguments/video_arguments.h"
#include "tools/start_tool.h"

namespace reelpack {

namespace {

// How many frames the run will decode, and whether that is a count or an
// estimate from the clip's length and rate.
struct frame_count {
    std::uint64_t frames = 0;
    bool estimate = true;
};

// Refuses a clip whose raw frames would not fit in the free space of the
// working directory, before ffmpeg writes any of them. An estimate from the
// length and the average rate is far too high for a variable-rate clip
// (screen and browser recordings): before it refuses, the packets of the
// video stream are counted, which reads the file but decodes nothing. With
// -fps=N the rate filter makes N frames a second, so the length tells.
void check_free_space(const run_settings& settings, const std::string& clip, const clip_facts& facts) {
    auto estimated = estimated_frames(facts, settings);
    auto free = free_space(".");
    if (!estimated || !free) return;
    const std::uint64_t each = clip_frame_bytes(settings, facts);
    auto fits = [&](std::uint64_t frames) {
        return static_cast<double>(frames) * static_cast<double>(each) <= static_cast<double>(*free);
    };
    if (fits(*estimated)) return;
    frame_count count{*estimated, !frames_are_stated(facts, settings)};
    if (count.estimate && settings.fps == 0) {
        if (auto packets = count_clip_packets(clip); packets && *packets > 0) {
            const bool window = !settings.start.empty() || !settings.duration.empty();
            const auto counted = static_cast<std::uint64_t>(*packets);
            // Within a window, the whole clip's count is only a bound.
            if (!window) count = {counted, false};
            else if (counted < count.frames) count.frames = counted;
            if (fits(count.frames)) return;
        }
    }
    refuse_frames_beyond_free_space(clip, count.frames, count.estimate, each, fewer_frames_hint(settings));
}

// A side beyond which the scaling of -sv or -lv is tried on the clip's
// first frame before the run: below it ffmpeg's scaler takes every clip,
// and above it (a downscale of more than about 42 times, or the enlarged
// picture of -crop past ffmpeg's picture limit) it refuses some.
constexpr std::int64_t untried_side = 4096;

// True when the scaling of the settings may be more than ffmpeg's scaler
// takes for the clip's size.
bool scaling_needs_trial(const run_settings& settings, const clip_facts& facts) {
    if (settings.size == frame_sizing::own) return false;
    if (facts.width > untried_side || facts.height > untried_side) return true;
    if (settings.fit != fitting::crop) return false;
    // -crop first scales the clip to cover the screen, its shape kept.
    const double w = static_cast<double>(screen_width);
    const double h = settings.size == frame_sizing::screen ? full_height : strip_height;
    const double factor = std::max(w / static_cast<double>(facts.width), h / static_cast<double>(facts.height));
    return static_cast<double>(facts.width) * factor > untried_side ||
           static_cast<double>(facts.height) * factor > untried_side;
}

// Refuses a clip whose frames ffmpeg decodes but its scaler cannot bring
// to the screen's size, before any frame is written: the scaling is tried
// on the first frame, and when it fails where the decoding alone does not,
// the scaler is what refuses. When the decoding fails too, the run goes on
// and ffmpeg says why.
void check_scaling(const run_settings& settings, const std::string& clip, const clip_facts& facts) {
    if (!scaling_needs_trial(settings, facts)) return;
    if (succeeded(run_tool("ffmpeg", scaling_trial_arguments(settings, clip, facts, true)))) return;
    if (!succeeded(run_tool("ffmpeg", scaling_trial_arguments(settings, clip, facts, false)))) return;
    const std::string size = std::to_string(screen_width) + "x" +
                             std::to_string(settings.size == frame_sizing::screen ? full_height : strip_height);
    throw run_failure(quoted(clip) + " is " + std::to_string(facts.width) + "x" + std::to_string(facts.height) +
                          ", which ffmpeg's scaler cannot bring to " + size,
                      "-fit keeps a clip's shape, which scales it less; -v packs it at its own size");
}


// The live line while ffmpeg decodes: the seconds decoded (of the window's,
// when known) and the frames written.
class decoding_line {
public:
    explicit decoding_line(std::optional<double> length) : length_(length), shown_(live_line_shown()) {}
    void show(const progress_report& progress, std::int64_t written) {
        if (!shown_) return;
        std::string text = std::string(program_name()) + ": decoding: " + seconds_text(progress.decoded_seconds());
        if (length_) text += " of " + seconds_text(*length_);
        text += " s, " + std::to_string(written) + (written == 1 ? " frame" : " frames") + " written";
        if (text == line_shown_) return;
        show_live_line(text);
        line_shown_ = text;
    }
    void end() {
        if (shown_) end_live_line();
    }

private:
    std::optional<double> length_;
    bool shown_;
    std::string line_shown_;
};

// Has ffmpeg decode the clip into raw frames, the written ones noted in the
// ledger as they appear, with the live line; returns the frames that it
// reports written. Throws run_failure when ffmpeg fails.
std::int64_t decode_clip(const run_settings& settings, const std::string& clip, const clip_facts& facts,
                         decoded_frames& written) {
    progress_report progress;
    decoding_line line(window_length(settings, facts));
    auto tick = [&] {
        written.note_written();
        line.show(progress, written.noted());
    };
    program_outcome outcome;
    try {
        outcome = run_tool_reading_output("ffmpeg", decoding_arguments(settings, clip, facts),
                                     std::chrono::milliseconds(250),
                                     [&](const std::string& text) { progress.take(text); }, tick);
    } catch (...) {
        line.end();
        written.note_written();
        throw;
    }
    line.end();
    written.note_written();
    if (!succeeded(outcome))
        throw run_failure("ffmpeg failed to decode " + quoted(clip) + " (" + describe_outcome(outcome) + ")",
                          full_disk_hint(settings, facts));
    return progress.frames();
}

// Takes the count frames that ffmpeg says it wrote as the run's, after
// checking that each is there and, for -sv and -lv, of the screen's size;
// the sizes of the frames are tallied in sizes.
void take_decoded_frames(const run_settings& settings, const std::string& clip, const clip_facts& facts,
                         const frame_pattern& raw_frames, std::int64_t count, working_ledger& ledger,
                         frame_size_tally& sizes) {
    sizes.set_resizers("-sv or -lv resize a clip's frames");
    for (std::int32_t n = 0; n < count; ++n) take_decoded_frame(settings, clip, facts, raw_frames.name(n), ledger, sizes);
}

// A -parallel clip run that compresses: ffmpeg starts beside ffprobe with
// the arguments of a clip without an alpha plane (see clip_decoder), held
// once it has written a frame, and goes on as the run's decode once the
// probe and the checks have passed, when those are the clip's arguments;
// otherwise (and before a trial of the scaling) it is stopped, its frames
// are removed, and the decode starts again after the checks. Where raw
// frames of an earlier run stand, the decode starts only after the checks:
// ffmpeg writes over them, and a run that the probe or a check refuses
// leaves them as they were.
frame_series flowing_clip(const run_settings& settings, const std::string& clip, working_ledger& ledger,
                          const record_sink& early) {
    std::unique_ptr<clip_decoder> decoder = clip_decoder::start_early(settings, clip, ledger);
    std::function<void()> look;
    if (decoder) look = [&] { decoder->look_before_taken(); };
    const clip_facts facts = probe_clip(clip, look);
    if (decoder) {
        decoder->look_before_taken();
        // Held through the checks and the transcript's line, which may
        // wait on a slow reader, whether or not it has written a frame.
        if (!decoder->held()) decoder->hold();
    }
    // The raw frames that it has written are of the window that the check
    // asks room for.
    check_window_space(settings, clip, facts, step_limit(settings), decoder ? decoder->written_bytes() : 0);
    if (decoder && (scaling_needs_trial(settings, facts) || !decoder->started_for(settings, clip, facts))) {
        decoder->give_up();
        decoder.reset();
    }
    check_scaling(settings, clip, facts);
    print_line("wait ( " + clip + " )");
    return flow_clip(settings, clip, facts, ledger, early, std::move(decoder));
}

}  // namespace

frame_series extract_video_frames(const run_settings& settings, const frame_series& source, working_ledger& ledger,
                                  const record_sink& early) {
    print_line("extracting...");
    const std::string clip = source.pattern.name(0);
    // With -parallel each frame is compressed while ffmpeg goes on, and
    // the disk holds a window of raw frames, never all of them.
    if (settings.parallel && settings.compress) return flowing_clip(settings, clip, ledger, early);
    const clip_facts facts = probe_clip(clip);
    check_free_space(settings, clip, facts);
    check_scaling(settings, clip, facts);
    print_line("wait ( " + clip + " )");

    const frame_pattern raw_frames(raw_frame_pattern);
    decoded_frames written(raw_frames, ledger);
    // The frames are those that ffmpeg says it wrote: a frame_N.rgba after
    // them is an earlier run's, which ffmpeg did not write over.
    const std::int64_t reported = decode_clip(settings, clip, facts, written);
    const std::int64_t count = checked_frame_count(settings, clip, facts, reported, written.noted());
    frame_size_tally sizes;
    take_decoded_frames(settings, clip, facts, raw_frames, count, ledger, sizes);
    print_line("...done");
    sizes.warn();
    return frame_series{raw_frames, static_cast<std::int32_t>(count), true, literal_pattern(clip)};
}

}  // namespace reelpack

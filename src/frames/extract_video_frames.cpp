#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "console/messages.h"
#include "console/progress.h"
#include "files/file_status.h"
#include "frames/clip_probe.h"
#include "frames/free_space_check.h"
#include "frames/stages.h"
#include "frames/video_arguments.h"
#include "names/frame_file.h"
#include "image/frame_size_tally.h"
#include "image/image_format.h"
#include "names/working_names.h"
#include "process/program_output.h"

namespace reelpack {

namespace {

// Seconds with one decimal, as the messages give them.
std::string seconds_text(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", seconds);
    return text;
}

// Refuses a clip whose raw frames would not fit in the free space of the
// working directory, before ffmpeg writes any of them.
void check_free_space(const run_settings& settings, const std::string& clip, const clip_facts& facts) {
    auto frames = estimated_frames(facts, settings);
    if (!frames) return;
    std::string hint = "-fps=N, -start=T and -duration=T make fewer frames";
    if (settings.size == frame_sizing::own) hint += "; -sv and -lv make smaller ones";
    refuse_frames_beyond_free_space(
        clip, *frames, true,
        raw_frame_bytes(settings.size, static_cast<std::uint64_t>(facts.width), static_cast<std::uint64_t>(facts.height)),
        hint);
}

// The length of the part of the clip that the run decodes, when known.
std::optional<double> window_length(const run_settings& settings, const clip_facts& facts) {
    if (!facts.duration) return std::nullopt;
    return window_seconds(*facts.duration, settings);
}

// ffmpeg's progress report: blocks of key=value lines. The run takes the
// frames written so far and the time of the clip decoded so far.
class progress_report {
public:
    void take(const std::string& text) {
        pending_ += text;
        std::size_t end;
        while ((end = pending_.find('\n')) != std::string::npos) {
            line(pending_.substr(0, end));
            pending_.erase(0, end + 1);
        }
        // A line is short; anything longer is no report of ffmpeg's.
        if (pending_.size() > 4096) pending_.clear();
    }
    // The count of the last "frame=" line; -1 before any.
    std::int64_t frames() const { return frames_; }
    double decoded_seconds() const { return static_cast<double>(out_time_us_) / 1e6; }

private:
    static std::optional<std::int64_t> number(const std::string& text) {
        if (text.empty() || text.size() > 15) return std::nullopt;
        std::int64_t value = 0;
        for (char c : text) {
            if (c < '0' || c > '9') return std::nullopt;
            value = value * 10 + (c - '0');
        }
        return value;
    }
    void line(std::string text) {
        if (!text.empty() && text.back() == '\r') text.pop_back();
        std::size_t equals = text.find('=');
        if (equals == std::string::npos) return;
        const std::string key = text.substr(0, equals);
        auto value = number(text.substr(equals + 1));
        if (!value) return;
        if (key == "frame") frames_ = *value;
        if (key == "out_time_us") out_time_us_ = *value;
    }

    std::string pending_;
    std::int64_t frames_ = -1;
    std::int64_t out_time_us_ = 0;
};

}  // namespace

frame_series extract_video_frames(const run_settings& settings, const frame_series& source, working_ledger& ledger) {
    if (settings.input != input_kind::video) return source;
    print_line("extracting...");
    const std::string clip = source.pattern.name(0);
    const clip_facts facts = probe_clip(clip);
    check_free_space(settings, clip, facts);
    print_line("wait ( " + clip + " )");

    // ffmpeg writes frame_0.rgba, frame_1.rgba, ... in order, each whole
    // before the next. What it has written is the run's own, also when it
    // fails or the run is interrupted: the ledger gets each name from the
    // first on that is new, or whose file has changed since ffmpeg started.
    // Raw frames that an earlier run left there and that ffmpeg has not
    // written over stay as they were, and since ffmpeg writes in order, so
    // does every one after the first of them.
    const frame_pattern raw_frames(raw_frame_pattern);
    std::vector<file_version> earlier;
    while (static_cast<std::int64_t>(earlier.size()) <= max_frame_index) {
        auto version = version_of(raw_frames.name(static_cast<std::int32_t>(earlier.size())));
        if (!version) break;
        earlier.push_back(*version);
    }
    std::int64_t noted = 0;
    auto note_written = [&] {
        while (noted <= max_frame_index) {
            const std::string name = raw_frames.name(static_cast<std::int32_t>(noted));
            auto now = version_of(name);
            if (!now) break;
            if (noted < static_cast<std::int64_t>(earlier.size()) && *now == earlier[static_cast<std::size_t>(noted)])
                break;
            ledger.note_created(name);
            ++noted;
        }
    };
    progress_report progress;
    const std::optional<double> length = window_length(settings, facts);
    const bool shown = progress_shown();
    std::string line_shown;
    auto tick = [&] {
        note_written();
        if (!shown) return;
        std::string text = std::string(program_name()) + ": decoding: " + seconds_text(progress.decoded_seconds());
        if (length) text += " of " + seconds_text(*length);
        text += " s, " + std::to_string(noted) + (noted == 1 ? " frame" : " frames") + " written";
        if (text == line_shown) return;
        show_progress(text);
        line_shown = text;
    };
    program_outcome outcome;
    try {
        outcome = run_reading_output("ffmpeg", decoding_arguments(settings, clip, facts),
                                     std::chrono::milliseconds(250),
                                     [&](const std::string& text) { progress.take(text); }, tick);
    } catch (...) {
        if (shown) end_progress();
        note_written();
        throw;
    }
    if (shown) end_progress();
    note_written();
    if (!succeeded(outcome))
        throw run_failure("ffmpeg failed to decode " + quoted(clip) + " (" + describe_outcome(outcome) + ")");

    // The frames are those that ffmpeg says it wrote: a frame_N.rgba after
    // them is an earlier run's, which ffmpeg did not write over.
    const std::int64_t count = progress.frames();
    if (count <= 0) {
        if (!settings.start.empty() && count == 0) {
            std::string end = facts.duration ? " (" + seconds_text(*facts.duration) + " s)" : "";
            throw run_failure("-start=" + settings.start + " is past the clip's end" + end);
        }
        throw run_failure("ffmpeg wrote no frames from " + quoted(clip));
    }
    if (count > max_frame_index) throw run_failure("ffmpeg wrote more frames from " + quoted(clip) + " than an image holds");
    frame_size_tally sizes;
    sizes.set_resizers("-sv or -lv resize a clip's frames");
    for (std::int32_t n = 0; n < count; ++n) {
        const std::string name = raw_frames.name(n);
        // ffmpeg says it wrote this one, also where the file system's clock
        // is too coarse to tell it from an earlier run's.
        ledger.note_created(name);
        if (!frame_file_exists(name)) throw run_failure("ffmpeg left no " + quoted(name) + " from " + quoted(clip));
        sizes.note_file(name, clip);
    }
    print_line("...done");
    sizes.warn();
    return frame_series{raw_frames, static_cast<std::int32_t>(count), true, literal_pattern(clip)};
}

}  // namespace reelpack

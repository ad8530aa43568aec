#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "console/live_line.h"
#include "console/messages.h"
#include "console/quoted_text.h"
#include "console/run_failure.h"
#include "files/directory_space.h"
#include "files/file_status.h"
#include "image/frame_size_tally.h"
#include "image/image_format.h"
#include "names/frame_file.h"
#include "names/working_names.h"
#include "process/program.h"
#include "process/program_output.h"
#include "stages/clip_probe.h"
#include "stages/clip_window.h"
#include "stages/free_space_check.h"
#include "stages/stages.h"
#include "arguments/video_arguments.h"
#include "tools/start_tool.h"

namespace reelpack {

namespace {

// Seconds with one decimal, as the messages give them.
std::string seconds_text(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", seconds);
    return text;
}

// A frame's time: to the millisecond, without the zeros after the second
// decimal ("1.96", "2.0", "0.033").
std::string frame_time_text(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    std::string t = text;
    while (t.size() > 1 && t.back() == '0' && t[t.size() - 2] != '.') t.pop_back();
    return t;
}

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
    std::string hint = "-fps=N, -start=T and -duration=T make fewer frames";
    if (settings.size == frame_sizing::own) hint += "; -sv and -lv make smaller ones";
    refuse_frames_beyond_free_space(clip, count.frames, count.estimate, each, hint);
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

// The hint after a failed decode when the working directory's file system
// has no room for one more frame: the disk filled while ffmpeg wrote.
std::string full_disk_hint(const run_settings& settings, const clip_facts& facts) {
    auto free = free_space(".");
    if (!free || *free >= clip_frame_bytes(settings, facts) + 64u * 1024u) return "";
    return "the working directory's file system has only " + std::to_string(*free) +
           (*free == 1 ? " byte" : " bytes") + " free, less than one more frame takes; make room there and run again";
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

// The raw frames that ffmpeg writes, frame_0.rgba, frame_1.rgba, ... in
// order, each whole before the next. What it has written is the run's own,
// also when it fails or the run is interrupted: the ledger gets each name
// from the first on that is new, or whose file has changed since ffmpeg
// started. Raw frames that an earlier run left there and that ffmpeg has
// not written over stay as they were, and since ffmpeg writes in order, so
// does every one after the first of them.
class decoded_frames {
public:
    decoded_frames(const frame_pattern& names, working_ledger& ledger) : names_(names), ledger_(ledger) {
        while (static_cast<std::int64_t>(earlier_.size()) <= max_frame_index) {
            auto version = version_of(names_.name(static_cast<std::int32_t>(earlier_.size())));
            if (!version) break;
            earlier_.push_back(*version);
        }
    }
    // Notes in the ledger the frames that ffmpeg has written since the last
    // call.
    void note_written() {
        while (noted_ <= max_frame_index) {
            const std::string name = names_.name(static_cast<std::int32_t>(noted_));
            auto now = version_of(name);
            if (!now) break;
            if (noted_ < static_cast<std::int64_t>(earlier_.size()) &&
                *now == earlier_[static_cast<std::size_t>(noted_)])
                break;
            ledger_.note_created(name);
            ++noted_;
        }
    }
    // The frames noted so far.
    std::int64_t noted() const { return noted_; }

private:
    const frame_pattern& names_;
    working_ledger& ledger_;
    std::vector<file_version> earlier_;
    std::int64_t noted_ = 0;
};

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

// Takes the count frames that ffmpeg says it wrote as the run's, after
// checking that each is there and, for -sv and -lv, of the screen's size;
// the sizes of the frames are tallied in sizes.
void take_decoded_frames(const run_settings& settings, const std::string& clip, const clip_facts& facts,
                         const frame_pattern& raw_frames, std::int64_t count, working_ledger& ledger,
                         frame_size_tally& sizes) {
    sizes.set_resizers("-sv or -lv resize a clip's frames");
    const std::uint64_t resized_bytes = clip_frame_bytes(settings, facts);
    for (std::int32_t n = 0; n < count; ++n) {
        const std::string name = raw_frames.name(n);
        // ffmpeg says it wrote this one, also where the file system's clock
        // is too coarse to tell it from an earlier run's.
        ledger.note_created(name);
        if (!frame_file_exists(name)) throw run_failure("ffmpeg left no " + quoted(name) + " from " + quoted(clip));
        // -sv and -lv ask ffmpeg for frames of the screen's size: one of
        // another size is a failed decode, not a frame to warn about.
        if (settings.size != frame_sizing::own) {
            auto bytes = size_at(name);
            if (bytes && *bytes != resized_bytes)
                throw run_failure("ffmpeg wrote " + quoted(name) + " from " + quoted(clip) + " with " +
                                  std::to_string(*bytes) + " bytes, where a frame of " + std::to_string(screen_width) +
                                  "x" +
                                  std::to_string(settings.size == frame_sizing::screen ? full_height : strip_height) +
                                  " has " + std::to_string(resized_bytes));
        }
        sizes.note_file(name, clip);
    }
}

}  // namespace

frame_series extract_video_frames(const run_settings& settings, const frame_series& source, working_ledger& ledger) {
    print_line("extracting...");
    const std::string clip = source.pattern.name(0);
    const clip_facts facts = probe_clip(clip);
    check_free_space(settings, clip, facts);
    check_scaling(settings, clip, facts);
    print_line("wait ( " + clip + " )");

    const frame_pattern raw_frames(raw_frame_pattern);
    decoded_frames written(raw_frames, ledger);
    // The frames are those that ffmpeg says it wrote: a frame_N.rgba after
    // them is an earlier run's, which ffmpeg did not write over.
    const std::int64_t count = decode_clip(settings, clip, facts, written);
    if (count <= 0) refuse_no_frames(settings, clip, facts, count);
    if (count > max_frame_index) throw run_failure("ffmpeg wrote more frames from " + quoted(clip) + " than an image holds");
    // A new frame after those that ffmpeg reported is its own too: its
    // report is wrong, and so is any image made from it.
    if (written.noted() > count)
        throw run_failure("ffmpeg wrote " + std::to_string(written.noted()) + " frames from " + quoted(clip) +
                          " but reported " + std::to_string(count));
    frame_size_tally sizes;
    take_decoded_frames(settings, clip, facts, raw_frames, count, ledger, sizes);
    print_line("...done");
    sizes.warn();
    return frame_series{raw_frames, static_cast<std::int32_t>(count), true, literal_pattern(clip)};
}

}  // namespace reelpack

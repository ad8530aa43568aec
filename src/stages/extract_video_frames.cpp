#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "console/live_line.h"
#include "console/messages.h"
#include "console/quoted_text.h"
#include "console/run_failure.h"
#include "files/directories.h"
#include "files/directory_space.h"
#include "files/file_status.h"
#include "files/interruption.h"
#include "image/frame_size_tally.h"
#include "image/image_format.h"
#include "names/frame_file.h"
#include "names/working_names.h"
#include "process/program.h"
#include "process/program_output.h"
#include "stages/clip_probe.h"
#include "stages/clip_window.h"
#include "stages/frame_compression.h"
#include "stages/frame_steps.h"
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

// The hint of every refusal for want of room.
std::string fewer_frames_hint(const run_settings& settings) {
    std::string hint = "-fps=N, -start=T and -duration=T make fewer frames";
    if (settings.size == frame_sizing::own) hint += "; -sv and -lv make smaller ones";
    return hint;
}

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
// started. A raw frame that an earlier run left there and that ffmpeg has
// not written over is never the run's, wherever it stands in the
// numbering (after a gap too, or after the last frame that ffmpeg writes):
// its version is taken from the directory before ffmpeg starts, and the
// noting stops at it until ffmpeg writes over it.
class decoded_frames {
public:
    decoded_frames(const frame_pattern& names, working_ledger& ledger) : names_(names), ledger_(ledger) {
        // Every raw frame name of the directory, in any case: where case is
        // ignored, "FRAME_3.RGBA" is the file that ffmpeg writes as
        // frame_3.rgba. The version is that of the name ffmpeg writes.
        for (const std::string& entry : directory_entries(".")) {
            auto n = working_name_number(lower_case_name(entry), raw_frame_prefix, raw_frame_suffix);
            if (!n || *n > static_cast<std::uint64_t>(max_frame_index)) continue;
            const auto index = static_cast<std::int64_t>(*n);
            if (auto version = version_of(names_.name(static_cast<std::int32_t>(index)))) earlier_[index] = *version;
        }
    }
    // Notes in the ledger the frames that ffmpeg has written since the last
    // call.
    void note_written() {
        while (noted_ <= max_frame_index) {
            const std::string name = names_.name(static_cast<std::int32_t>(noted_));
            auto now = version_of(name);
            if (!now) break;
            if (auto earlier = earlier_.find(noted_); earlier != earlier_.end() && *now == earlier->second) break;
            ledger_.note_created(name);
            ++noted_;
        }
    }
    // The frames noted so far.
    std::int64_t noted() const { return noted_; }

private:
    const frame_pattern& names_;
    working_ledger& ledger_;
    std::map<std::int64_t, file_version> earlier_;  // by index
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

// Takes the frame name, which ffmpeg has written whole, as the run's, after
// checking that it is there and, for -sv and -lv, of the screen's size; its
// size is tallied in sizes.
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

// Takes the count frames that ffmpeg says it wrote as the run's, after
// checking that each is there and, for -sv and -lv, of the screen's size;
// the sizes of the frames are tallied in sizes.
void take_decoded_frames(const run_settings& settings, const std::string& clip, const clip_facts& facts,
                         const frame_pattern& raw_frames, std::int64_t count, working_ledger& ledger,
                         frame_size_tally& sizes) {
    sizes.set_resizers("-sv or -lv resize a clip's frames");
    for (std::int32_t n = 0; n < count; ++n) take_decoded_frame(settings, clip, facts, raw_frames.name(n), ledger, sizes);
}

// Checks ffmpeg's count of the frames it wrote, once it has ended
// successfully, against what it left: returns the count.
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

// The raw frames that a -parallel clip run holds at most at once: three
// for each compressor (see flow_clip).
std::uint64_t flow_window(unsigned compressors) { return 3u * static_cast<std::uint64_t>(compressors); }

// Refuses a -parallel clip run whose window of raw frames would not fit in
// the free space, before ffmpeg writes any.
void check_window_space(const run_settings& settings, const std::string& clip, const clip_facts& facts,
                        unsigned compressors) {
    // As without -parallel, a clip that gives no count and no length to
    // estimate one by is not refused.
    auto estimated = estimated_frames(facts, settings);
    if (!estimated) return;
    const std::uint64_t window = std::min(*estimated, flow_window(compressors));
    refuse_window_beyond_free_space(clip, window, clip_frame_bytes(settings, facts), fewer_frames_hint(settings));
}

// What the frames compressed so far predict that a -parallel clip run
// needs in all, redone as each is compressed, against the room that it has:
// the free space now and what the run holds already.
class space_forecast {
public:
    space_forecast(const run_settings& settings, const std::string& clip, const clip_facts& facts,
                   unsigned compressors)
        : settings_(settings), clip_(clip), each_(clip_frame_bytes(settings, facts)),
          window_(flow_window(compressors)) {
        if (auto estimated = estimated_frames(facts, settings)) {
            frames_ = *estimated;
            estimate_ = !frames_are_stated(facts, settings);
        }
    }
    // Takes one more compressed frame of bytes; with raw raw frames of the
    // run on disk now and at least seen frames in the clip, throws
    // run_failure when the prediction passes the room.
    void take(std::uint64_t bytes, std::uint64_t raw, std::uint64_t seen) {
        compressed_bytes_ += bytes;
        ++compressed_;
        if (frames_ == 0) return;
        auto free = free_space(".");
        if (!free) return;
        const std::uint64_t frames = std::max(frames_, seen);
        const double have = static_cast<double>(*free) + static_cast<double>(compressed_bytes_) +
                            static_cast<double>(raw) * static_cast<double>(each_);
        if (need(frames) <= have) return;
        // An estimate from the length and the average rate is far too high
        // for a variable-rate clip: the packets are counted once before the
        // run stops, which reads the file but decodes nothing.
        if (estimate_ && !counted_ && settings_.fps == 0) {
            counted_ = true;
            if (auto packets = count_clip_packets(clip_); packets && *packets > 0) {
                const auto counted = static_cast<std::uint64_t>(*packets);
                const bool window = !settings_.start.empty() || !settings_.duration.empty();
                // Within a window, the whole clip's count is only a bound.
                if (counted < frames_) frames_ = counted;
                if (!window) estimate_ = false;
                if (need(std::max(frames_, seen)) <= have) return;
            }
        }
        const std::uint64_t total = std::max(frames_, seen);
        throw run_failure(quoted(clip_) + " needs about " + megabytes(need(total)) + " in the working directory (" +
                              (estimate_ ? "about " : "") + std::to_string(total) +
                              " compressed frames as predicted from the first" +
                              (compressed_ == 1 ? std::string() : " " + std::to_string(compressed_)) +
                              ", which the image takes the place of, and " + std::to_string(std::min(total, window_)) +
                              " raw frames at a time), but it has " + megabytes(have) + " free",
                          fewer_frames_hint(settings_));
    }

private:
    // The compressed frames and the window of raw frames beside them. The
    // image takes the compressed frames' place: each is removed once the
    // image holds it.
    double need(std::uint64_t frames) const {
        const double compressed = static_cast<double>(compressed_bytes_) / static_cast<double>(compressed_) *
                                  static_cast<double>(frames);
        const double raw = static_cast<double>(std::min(frames, window_)) * static_cast<double>(each_);
        return compressed + raw;
    }
    static std::string megabytes(double bytes) {
        return std::to_string(static_cast<std::uint64_t>(std::ceil(bytes / 1e6))) + " MB";
    }

    const run_settings& settings_;
    std::string clip_;
    std::uint64_t each_;
    std::uint64_t window_;
    std::uint64_t frames_ = 0;  // the frames that the run makes; 0 when unknown
    bool estimate_ = true;
    bool counted_ = false;
    std::uint64_t compressed_bytes_ = 0;
    std::uint64_t compressed_ = 0;
};

// One frame's running compression.
struct running_compression {
    std::int64_t index = 0;
    started_step step;
};

// With -parallel, each frame that ffmpeg has written goes to gzip while
// ffmpeg goes on, and its raw frame is removed once its .gz is complete.
//
// A frame is complete once ffmpeg has begun the next one (its image2 output
// writes and closes each file before it opens the next) or has ended; the
// tool looks for the next file every few milliseconds while ffmpeg runs.
// ffmpeg decodes faster than the compressors keep up with, so it is held
// (pause_program) once about one and a half times as many raw frames as
// compressors stand on disk, and goes on when a quarter of the compressors'
// number of them has been compressed: with what ffmpeg writes between two
// looks (the slack is half a compressor's share), the raw frames stay
// within three for each compressor. ffmpeg's argument list is the same as
// in a run of one stage after the other.
//
// The transcript is that of the decode and then the compression: the
// compression's lines are held until the decode has ended and said its
// end. When the decode fails, ffmpeg's failure is the run's, as it would be
// before any compression. When a compression fails, no compression begins
// any more and ffmpeg goes on to its end, no longer held, so that the run
// says the decode's end and then the compression's failure, as a run of
// one stage after the other does; when the prediction of the room passes
// the free space, the run stops at once.
frame_series flow_clip(const run_settings& settings, const std::string& clip, const clip_facts& facts,
                       working_ledger& ledger) {
    using clock = std::chrono::steady_clock;
    const frame_pattern raw_frames(raw_frame_pattern);
    const unsigned limit = step_limit(settings);
    const std::int64_t compressors = static_cast<std::int64_t>(limit);
    const std::int64_t hold_at = std::min(compressors + std::max<std::int64_t>(2, compressors / 2), 3 * compressors - 1);
    const std::int64_t resume_at = hold_at - std::max<std::int64_t>(1, compressors / 4);
    decoded_frames written(raw_frames, ledger);
    progress_report progress;
    frame_size_tally sizes;
    sizes.set_resizers("-sv or -lv resize a clip's frames");
    space_forecast forecast(settings, clip, facts, limit);
    const std::optional<double> length = window_length(settings, facts);
    const bool live = live_line_shown();

    std::vector<std::string> held_lines;
    bool decode_said = false;  // the decode's end has been printed
    const line_sink say = [&](const std::string& line) {
        if (decode_said) print_line(line);
        else held_lines.push_back(line);
    };

    program_io io;
    io.in = program_io::input::null;
    io.output_pipe = true;
    started_program ffmpeg = start_tool("ffmpeg", decoding_arguments(settings, clip, facts), io);
    bool decoding = true;       // ffmpeg runs
    bool held = false;          // ffmpeg is held
    bool pipe_open = true;
    std::int64_t count = -1;    // ffmpeg's count of frames, once it has ended well
    std::int64_t taken = 0;     // frames checked and tallied, ready for gzip
    std::int64_t begun = 0;     // frames whose compression has begun
    std::int64_t removed = 0;   // raw frames compressed and removed
    std::vector<running_compression> running;
    std::optional<std::pair<std::int64_t, run_failure>> failure;  // the lowest frame's
    std::string line_shown;
    clock::time_point line_due = clock::now();

    auto read_progress = [&] {
        if (!pipe_open) return;
        std::string text;
        pipe_open = read_from_pipe(ffmpeg.output, text, "ffmpeg");
        if (!text.empty()) progress.take(text);
    };
    auto show_line = [&] {
        if (!live || clock::now() < line_due) return;
        line_due = clock::now() + std::chrono::milliseconds(100);
        std::string text = std::string(program_name()) + ": ";
        if (!decode_said) {
            text += "decoding: " + seconds_text(progress.decoded_seconds());
            if (length) text += " of " + seconds_text(*length);
            text += " s, " + std::to_string(written.noted()) + (written.noted() == 1 ? " frame" : " frames") +
                    " decoded, " + std::to_string(removed) + " compressed";
        } else {
            text += "compressing: " + std::to_string(removed) + " of " + std::to_string(count) + " frames";
        }
        if (text == line_shown) return;
        show_live_line(text);
        line_shown = text;
    };
    auto end_compression = [&](std::size_t at, const program_outcome& outcome) {
        running_compression done = std::move(running[at]);
        running.erase(running.begin() + static_cast<std::ptrdiff_t>(at));
        if (failure && failure->first < done.index) return;
        try {
            done.step.end(outcome);
        } catch (const run_failure& f) {
            if (!failure || done.index < failure->first) failure.emplace(done.index, f);
            return;
        }
        ++removed;
        const std::string compressed = raw_frames.name(static_cast<std::int32_t>(done.index)) + compressed_suffix;
        // The raw frames that ffmpeg has written since the last look take
        // room too.
        written.note_written();
        const std::int64_t seen = count >= 0 ? count : written.noted();
        forecast.take(size_at(compressed).value_or(0), static_cast<std::uint64_t>(written.noted() - removed),
                      static_cast<std::uint64_t>(seen));
    };
    auto children = [&] {
        std::vector<child_handle> list;
        for (const running_compression& r : running) list.push_back(r.step.child);
        if (decoding) list.push_back(ffmpeg.child);
        return list;
    };

    try {
        for (;;) {
            read_progress();
            written.note_written();
            if (decoding) {
                const std::int64_t raw = written.noted() - removed;
                if (held && failure) {
                    // No frame is compressed any more: ffmpeg goes on to
                    // its end, as it would before any compression.
                    resume_program(ffmpeg.child);
                    held = false;
                } else if (!held && !failure && raw >= hold_at) {
                    pause_program(ffmpeg.child);
                    held = true;
                } else if (held && raw <= resume_at) {
                    resume_program(ffmpeg.child);
                    held = false;
                }
            }
            // The frames that are complete: all before the one that ffmpeg
            // writes now, or all that it reported once it has ended.
            const std::int64_t complete = decoding ? std::max<std::int64_t>(written.noted() - 1, 0) : count;
            for (; taken < complete; ++taken)
                take_decoded_frame(settings, clip, facts, raw_frames.name(static_cast<std::int32_t>(taken)), ledger,
                                   sizes);
            if (!decoding && !decode_said && taken == count) {
                if (live) end_live_line();
                line_shown.clear();
                print_line("...done");
                sizes.warn();
                print_line("compressing...");
                decode_said = true;
                for (const std::string& line : held_lines) print_line(line);
                held_lines.clear();
            }
            while (!failure && running.size() < limit && begun < taken) {
                running.push_back({begun, begin_compression(raw_frames.name(static_cast<std::int32_t>(begun)), true,
                                                            clip, ledger, say)});
                ++begun;
            }
            if (!decoding && decode_said && running.empty() && (failure || begun == count)) break;
            show_line();
            const auto deadline =
                clock::now() + (decoding && !held ? std::chrono::milliseconds(5) : std::chrono::milliseconds(250));
            auto ended = wait_for_any_until(children(), deadline);
            const bool ffmpeg_ended = ended && ended->first >= running.size();
            if (ffmpeg_ended) decoding = false;
            try {
                throw_if_interrupted();
            } catch (const run_failure&) {
                // A compression that has been collected is no longer one to
                // wait for.
                if (ended && !ffmpeg_ended) running.erase(running.begin() + static_cast<std::ptrdiff_t>(ended->first));
                throw;
            }
            if (!ended) continue;
            if (!ffmpeg_ended) {
                end_compression(ended->first, ended->second);
                continue;
            }
            // ffmpeg has ended: what it wrote last is in the pipe.
            held = false;
            read_progress();
            written.note_written();
            if (live) end_live_line();
            if (!succeeded(ended->second))
                throw run_failure("ffmpeg failed to decode " + quoted(clip) + " (" + describe_outcome(ended->second) +
                                      ")",
                                  full_disk_hint(settings, facts));
            count = checked_frame_count(settings, clip, facts, progress.frames(), written.noted());
        }
    } catch (...) {
        if (live) end_live_line();
        if (decoding) stop_program(ffmpeg.child);
        for (running_compression& r : running) collect_program(r.step.child);
        written.note_written();
        close_pipe(ffmpeg.output);
        throw;
    }
    if (live) end_live_line();
    close_pipe(ffmpeg.output);
    if (failure) throw failure->second;
    // A raw frame that an earlier run left right after the clip's stays, and
    // is warned of, as the compression of a run of one stage after the
    // other does.
    check_series_walked(frame_series{raw_frames, static_cast<std::int32_t>(count), true}, static_cast<std::int32_t>(count));
    print_line("...done");
    frame_series compressed{raw_frames.with_suffix(compressed_suffix), static_cast<std::int32_t>(count), true};
    compressed.compressed = true;
    return compressed;
}

}  // namespace

frame_series extract_video_frames(const run_settings& settings, const frame_series& source, working_ledger& ledger) {
    print_line("extracting...");
    const std::string clip = source.pattern.name(0);
    const clip_facts facts = probe_clip(clip);
    // With -parallel each frame is compressed while ffmpeg goes on, and
    // the disk holds a window of raw frames, never all of them.
    const bool flowing = settings.parallel && settings.compress;
    if (flowing) check_window_space(settings, clip, facts, step_limit(settings));
    else check_free_space(settings, clip, facts);
    check_scaling(settings, clip, facts);
    print_line("wait ( " + clip + " )");
    if (flowing) return flow_clip(settings, clip, facts, ledger);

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

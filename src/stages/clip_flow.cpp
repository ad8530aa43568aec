#include "stages/clip_flow.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console/live_line.h"
#include "console/messages.h"
#include "console/quoted_text.h"
#include "console/run_failure.h"
#include "files/directory_space.h"
#include "files/file_status.h"
#include "files/interruption.h"
#include "image/frame_size_tally.h"
#include "names/frame_file.h"
#include "names/working_names.h"
#include "process/program.h"
#include "process/program_output.h"
#include "stages/clip_decoder.h"
#include "stages/clip_probe.h"
#include "stages/clip_window.h"
#include "stages/decoded_frames.h"
#include "stages/frame_compression.h"
#include "stages/frame_steps.h"
#include "stages/free_space_check.h"
#include "arguments/video_arguments.h"
#include "tools/start_tool.h"

namespace reelpack {

namespace {

// The raw frames that a -parallel clip run holds at most at once: three
// for each compressor (see flow_clip).
std::uint64_t flow_window(unsigned compressors) { return 3u * static_cast<std::uint64_t>(compressors); }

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
// writes and closes each file before it opens the next), once its progress
// report has ended (the last frames) or once it has exited; the tool looks
// for the next file every few milliseconds while ffmpeg runs.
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
class clip_flow {
public:
    clip_flow(const run_settings& settings, const std::string& clip, const clip_facts& facts, working_ledger& ledger,
              const record_sink& early, std::unique_ptr<clip_decoder> decoder)
        : settings_(settings), clip_(clip), facts_(facts), ledger_(ledger), raw_frames_(raw_frame_pattern),
          limit_(step_limit(settings)), compressors_(static_cast<std::int64_t>(limit_)),
          hold_at_(std::min(compressors_ + std::max<std::int64_t>(2, compressors_ / 2), 3 * compressors_ - 1)),
          resume_at_(hold_at_ - std::max<std::int64_t>(1, compressors_ / 4)), decoder_(std::move(decoder)),
          written_(decoder_->written()), forecast_(settings, clip, facts, limit_), length_(window_length(settings, facts)),
          live_(live_line_shown()), say_([this](const std::string& line) { say(line); }),
          handover_(early, raw_frames_.with_suffix(compressed_suffix)) {
        sizes_.set_resizers("-sv or -lv resize a clip's frames");
    }
    clip_flow(const clip_flow&) = delete;
    clip_flow& operator=(const clip_flow&) = delete;

    // Runs the decode (started already, and held or not) and the
    // compressions to their end; returns the compressed frames.
    frame_series run() {
        decoder_->take();
        line_due_ = clock::now();
        try {
            loop();
        } catch (...) {
            abandon();
            throw;
        }
        if (live_) end_live_line();
        if (failure_) throw failure_->second;
        // A raw frame that an earlier run left right after the clip's stays,
        // and is warned of, as the compression of a run of one stage after
        // the other does.
        check_series_walked(frame_series{raw_frames_, static_cast<std::int32_t>(count_), true},
                            static_cast<std::int32_t>(count_));
        print_line("...done");
        frame_series compressed{raw_frames_.with_suffix(compressed_suffix), static_cast<std::int32_t>(count_), true};
        compressed.compressed = true;
        return compressed;
    }

private:
    using clock = std::chrono::steady_clock;

    // One look at ffmpeg and the compressors after another, until the
    // decode has ended and said its end and every compression has ended.
    void loop() {
        for (;;) {
            read_progress();
            decoder_->pass_on_errors();
            written_.note_written();
            if (decoding_) pace_decoder();
            take_complete_frames();
            if (!decoding_ && !decode_said_ && taken_ == count_) say_decode_end();
            begin_compressions();
            if (!decoding_ && decode_said_ && running_.empty() && (failure_ || begun_ == count_)) return;
            show_line();
            wait_for_children();
        }
    }

    // Takes what ffmpeg has written to its progress pipe so far.
    void read_progress() {
        if (!pipe_open_) return;
        std::string text;
        pipe_open_ = decoder_->read_progress(text);
        if (!text.empty()) progress_.take(text);
    }

    // Holds ffmpeg once the raw frames on disk reach hold_at_, and resumes
    // it once they are down to resume_at_ or a compression has failed.
    void pace_decoder() {
        const std::int64_t raw = written_.noted() - removed_;
        const bool held = decoder_->held();
        if (held && failure_) {
            // No frame is compressed any more: ffmpeg goes on to its end, as
            // it would before any compression.
            decoder_->resume();
        } else if (!held && !failure_ && raw >= hold_at_) {
            decoder_->hold();
        } else if (held && raw <= resume_at_) {
            decoder_->resume();
        }
    }

    // Checks and tallies the frames that have become complete.
    void take_complete_frames() {
        // The frames that are complete: all before the one that ffmpeg
        // writes now; all that it reports in its last progress block, which
        // it writes once its output is complete (tens of milliseconds before
        // it has exited: the last frame's compression need not wait for
        // that); or all that it reported once it has ended.
        std::int64_t complete = count_;
        const bool before_exit = decoding_ && progress_.ended() && !last_block_doubted_;
        if (before_exit) complete = std::min(progress_.frames(), written_.noted());
        else if (decoding_) complete = std::max<std::int64_t>(written_.noted() - 1, 0);
        for (; taken_ < complete; ++taken_) {
            try {
                take_decoded_frame(settings_, clip_, facts_, raw_frames_.name(static_cast<std::int32_t>(taken_)),
                                   ledger_, sizes_);
            } catch (const run_failure&) {
                // ffmpeg writes its last block after a write that failed
                // too (a full disk), with that frame cut short: its exit
                // says whose failure it is, and the frame is taken, or not,
                // once it has exited.
                if (!before_exit) throw;
                last_block_doubted_ = true;
                return;
            }
        }
    }

    // A compression's transcript line: printed once the decode has said its
    // end, held until then.
    void say(const std::string& line) {
        if (decode_said_) print_line(line);
        else held_lines_.push_back(line);
    }

    // Says the decode's end and the compression's beginning, then the
    // compression's lines held so far.
    void say_decode_end() {
        if (live_) end_live_line();
        line_shown_.clear();
        print_line("...done");
        sizes_.warn();
        print_line("compressing...");
        decode_said_ = true;
        for (const std::string& line : held_lines_) print_line(line);
        held_lines_.clear();
    }

    // Begins the compressions of taken frames, in index order, while a
    // compressor may start and none has failed.
    void begin_compressions() {
        while (!failure_ && running_.size() < limit_ && begun_ < taken_) {
            running_.push_back({begun_, begin_compression(raw_frames_.name(static_cast<std::int32_t>(begun_)), true,
                                                          clip_, ledger_, say_)});
            ++begun_;
        }
    }

    // The live line: the decode's state while it runs, the compression's
    // after; at most ten times a second, only when it changes.
    void show_line() {
        if (!live_ || clock::now() < line_due_) return;
        line_due_ = clock::now() + std::chrono::milliseconds(100);
        std::string text = std::string(program_name()) + ": ";
        if (!decode_said_) {
            text += "decoding: " + seconds_text(progress_.decoded_seconds());
            if (length_) text += " of " + seconds_text(*length_);
            text += " s, " + std::to_string(written_.noted()) + (written_.noted() == 1 ? " frame" : " frames") +
                    " decoded, " + std::to_string(removed_) + " compressed";
        } else {
            text += "compressing: " + std::to_string(removed_) + " of " + std::to_string(count_) + " frames";
        }
        if (text == line_shown_) return;
        show_live_line(text);
        line_shown_ = text;
    }

    // The children to wait for: the running compressions, in order, then
    // ffmpeg while it decodes.
    std::vector<child_handle> children() const {
        std::vector<child_handle> list;
        for (const running_compression& r : running_) list.push_back(r.step.child);
        if (decoding_) list.push_back(decoder_->child());
        return list;
    }

    // Waits a little for a child to end (briefly while ffmpeg decodes
    // unheld, so that its frames are seen soon), and ends what has ended.
    void wait_for_children() {
        const auto deadline =
            clock::now() + (decoding_ && !decoder_->held() ? std::chrono::milliseconds(5) : std::chrono::milliseconds(250));
        auto ended = wait_for_any_until(children(), deadline);
        const bool ffmpeg_ended = ended && ended->first >= running_.size();
        if (ffmpeg_ended) {
            decoding_ = false;
            decoder_->ended();
        }
        try {
            throw_if_interrupted();
        } catch (const run_failure&) {
            // A compression that has been collected is no longer one to
            // wait for.
            if (ended && !ffmpeg_ended) running_.erase(running_.begin() + static_cast<std::ptrdiff_t>(ended->first));
            throw;
        }
        if (!ended) return;
        if (!ffmpeg_ended) end_compression(ended->first, ended->second);
        else end_decode(ended->second);
    }

    // Ends the compression at in running_ with its child's outcome: the
    // lowest frame's failure is kept; a compressed frame is forecast from.
    void end_compression(std::size_t at, const program_outcome& outcome) {
        running_compression done = std::move(running_[at]);
        running_.erase(running_.begin() + static_cast<std::ptrdiff_t>(at));
        if (failure_ && failure_->first < done.index) return;
        try {
            done.step.end(outcome);
        } catch (const run_failure& f) {
            if (!failure_ || done.index < failure_->first) failure_.emplace(done.index, f);
            return;
        }
        ++removed_;
        const std::string compressed = raw_frames_.name(static_cast<std::int32_t>(done.index)) + compressed_suffix;
        // The raw frames that ffmpeg has written since the last look take
        // room too.
        written_.note_written();
        const std::int64_t seen = count_ >= 0 ? count_ : written_.noted();
        forecast_.take(size_at(compressed).value_or(0), static_cast<std::uint64_t>(written_.noted() - removed_),
                       static_cast<std::uint64_t>(seen));
        // The image takes it at once, in its turn.
        handover_.complete(done.index);
    }

    // ffmpeg has ended with outcome: its failure is the run's; else its
    // count of frames, checked against what it left, is taken.
    void end_decode(const program_outcome& outcome) {
        // ffmpeg has ended: what it wrote last is in the pipes, and what it
        // said comes before the run's word on it.
        read_progress();
        decoder_->pass_on_errors();
        written_.note_written();
        if (live_) end_live_line();
        if (!succeeded(outcome))
            throw run_failure("ffmpeg failed to decode " + quoted(clip_) + " (" + describe_outcome(outcome) + ")",
                              full_disk_hint(settings_, facts_));
        count_ = checked_frame_count(settings_, clip_, facts_, progress_.frames(), written_.noted());
    }

    // After a failure or an interrupt: ffmpeg is stopped, every compression
    // collected, and what ffmpeg wrote noted as the run's.
    void abandon() {
        if (live_) end_live_line();
        if (decoding_) decoder_->stop();
        decoding_ = false;
        for (running_compression& r : running_) collect_program(r.step.child);
        written_.note_written();
        try {
            decoder_->pass_on_errors();
        } catch (const run_failure&) {
        }
    }

    const run_settings& settings_;
    const std::string& clip_;
    const clip_facts& facts_;
    working_ledger& ledger_;
    const frame_pattern raw_frames_;
    const unsigned limit_;
    const std::int64_t compressors_;
    const std::int64_t hold_at_;
    const std::int64_t resume_at_;
    std::unique_ptr<clip_decoder> decoder_;
    decoded_frames& written_;
    progress_report progress_;
    frame_size_tally sizes_;
    space_forecast forecast_;
    const std::optional<double> length_;
    const bool live_;
    const line_sink say_;
    record_handover handover_;

    std::vector<std::string> held_lines_;
    bool decode_said_ = false;  // the decode's end has been printed
    bool decoding_ = true;      // ffmpeg runs
    bool last_block_doubted_ = false;  // a frame of the last block was not whole
    bool pipe_open_ = true;
    std::int64_t count_ = -1;   // ffmpeg's count of frames, once it has ended well
    std::int64_t taken_ = 0;    // frames checked and tallied, ready for gzip
    std::int64_t begun_ = 0;    // frames whose compression has begun
    std::int64_t removed_ = 0;  // raw frames compressed and removed
    std::vector<running_compression> running_;
    std::optional<std::pair<std::int64_t, run_failure>> failure_;  // the lowest frame's
    std::string line_shown_;
    clock::time_point line_due_;
};

}  // namespace

void check_window_space(const run_settings& settings, const std::string& clip, const clip_facts& facts,
                        unsigned compressors, std::uint64_t held) {
    // As without -parallel, a clip that gives no count and no length to
    // estimate one by is not refused.
    auto estimated = estimated_frames(facts, settings);
    if (!estimated) return;
    const std::uint64_t window = std::min(*estimated, flow_window(compressors));
    refuse_window_beyond_free_space(clip, window, clip_frame_bytes(settings, facts), fewer_frames_hint(settings), held);
}

frame_series flow_clip(const run_settings& settings, const std::string& clip, const clip_facts& facts,
                       working_ledger& ledger, const record_sink& early, std::unique_ptr<clip_decoder> decoder) {
    if (!decoder) decoder = std::make_unique<clip_decoder>(settings, clip, facts, ledger);
    return clip_flow(settings, clip, facts, ledger, early, std::move(decoder)).run();
}

}  // namespace reelpack

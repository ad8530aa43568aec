// ffmpeg's decode of a -parallel clip run into raw frames, as the flow of
// the clip (clip_flow) runs it: ffmpeg with its progress report and its
// standard error each on a pipe of the run's, and the raw frames that it
// has written noted in the ledger as they appear.
//
// The decode may start before ffprobe has told what the clip holds, with
// the arguments of a clip without an alpha plane (as nearly every clip
// is): ffmpeg takes a tenth of a second and more before its first frame,
// while the compressors have nothing to do, and that start then overlaps
// the probe. Until the decode is taken as the run's, ffmpeg is held as
// soon as it has written a frame, and what it says on its standard error
// is kept, not passed on: when the probe or a check before the decode
// refuses the clip, the run says exactly what it says without the early
// start, and the frames go with the run's other working files.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "process/program.h"
#include "run/run_settings.h"
#include "run/working_ledger.h"
#include "sources/clip_report.h"
#include "stages/decoded_frames.h"

namespace reelpack {

class clip_decoder {
public:
    // Starts ffmpeg with the decoding arguments for a clip that facts
    // describe. Throws run_failure when it cannot be started.
    clip_decoder(const run_settings& settings, const std::string& clip, const clip_facts& facts,
                 working_ledger& ledger);
    // Starts ffmpeg beside the probe, with the arguments of a clip without
    // an alpha plane; none where raw frames of an earlier run stand (ffmpeg
    // would write over them before a check that may refuse the clip).
    static std::unique_ptr<clip_decoder> start_early(const run_settings& settings, const std::string& clip,
                                                     working_ledger& ledger);
    // Stops ffmpeg when it still runs; what it wrote is noted in the ledger.
    ~clip_decoder();
    clip_decoder(const clip_decoder&) = delete;
    clip_decoder& operator=(const clip_decoder&) = delete;

    // True when ffmpeg was started with the arguments that facts give.
    bool started_for(const run_settings& settings, const std::string& clip, const clip_facts& facts) const;

    // Before the decode is the run's: notes the frames written, holds ffmpeg
    // once it has written one, and keeps what it has said.
    void look_before_taken();

    // Stops ffmpeg and removes the raw frames that it wrote, so that the
    // decode can start again with other arguments.
    void give_up() noexcept;

    // The decode is the run's from now on: what ffmpeg has said so far is
    // passed on, and so is what it says later (pass_on_errors).
    void take();
    // Passes on to standard error what ffmpeg has said since the last time
    // (only once the decode is taken; kept until then).
    void pass_on_errors();

    // Appends to text what ffmpeg has written to its progress pipe; false
    // once that pipe has ended.
    bool read_progress(std::string& text);

    // Holds ffmpeg, or lets it go on.
    void hold();
    void resume() noexcept;
    bool held() const { return held_; }

    // ffmpeg has ended and been collected by the caller's wait.
    void ended();
    // Stops ffmpeg (a run that fails or is interrupted).
    void stop() noexcept;
    bool running() const { return running_; }

    child_handle child() const { return ffmpeg_.child; }
    decoded_frames& written() { return written_; }
    // The bytes that the raw frames written so far take.
    std::uint64_t written_bytes() const;

private:
    clip_decoder(const run_settings& settings, const std::string& clip, const clip_facts& facts,
                 working_ledger& ledger, decoded_frames written);
    void read_errors() noexcept;
    void close_pipes() noexcept;

    working_ledger& ledger_;
    std::vector<std::string> arguments_;
    decoded_frames written_;
    started_program ffmpeg_;
    bool running_ = true;
    bool held_ = false;
    bool taken_ = false;
    bool errors_open_ = true;
    std::string unsaid_;  // what ffmpeg has said and the run has not passed on
};

}  // namespace reelpack

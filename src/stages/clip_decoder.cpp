#include "stages/clip_decoder.h"

#include <utility>

#include "console/messages.h"
#include "files/file_status.h"
#include "files/name_changes.h"
#include "names/frame_file.h"
#include "names/working_names.h"
#include "arguments/video_arguments.h"
#include "tools/start_tool.h"

namespace reelpack {

namespace {

program_io decoder_io() {
    program_io io;
    io.in = program_io::input::null;
    io.output_pipe = true;
    io.error_pipe = true;
    return io;
}

}  // namespace

clip_decoder::clip_decoder(const run_settings& settings, const std::string& clip, const clip_facts& facts,
                           working_ledger& ledger)
    : clip_decoder(settings, clip, facts, ledger, decoded_frames(frame_pattern(raw_frame_pattern), ledger)) {}

// The raw frames that stand in the directory are read (written) before
// ffmpeg starts.
clip_decoder::clip_decoder(const run_settings& settings, const std::string& clip, const clip_facts& facts,
                           working_ledger& ledger, decoded_frames written)
    : ledger_(ledger), arguments_(decoding_arguments(settings, clip, facts)), written_(std::move(written)) {
    ffmpeg_ = start_tool("ffmpeg", arguments_, decoder_io());
}

std::unique_ptr<clip_decoder> clip_decoder::start_early(const run_settings& settings, const std::string& clip,
                                                        working_ledger& ledger) {
    decoded_frames standing(frame_pattern(raw_frame_pattern), ledger);
    if (standing.found_earlier()) return nullptr;
    return std::unique_ptr<clip_decoder>(new clip_decoder(settings, clip, clip_facts{}, ledger, std::move(standing)));
}

clip_decoder::~clip_decoder() {
    // The pipes go first: an ffmpeg that waits to write to one of them
    // could not end otherwise.
    close_pipes();
    stop();
}

void clip_decoder::close_pipes() noexcept {
    close_pipe(ffmpeg_.output);
    close_pipe(ffmpeg_.error);
    ffmpeg_.output = -1;
    ffmpeg_.error = -1;
    errors_open_ = false;
}

bool clip_decoder::started_for(const run_settings& settings, const std::string& clip, const clip_facts& facts) const {
    return decoding_arguments(settings, clip, facts) == arguments_;
}

void clip_decoder::look_before_taken() {
    read_errors();
    written_.note_written();
    if (running_ && !held_ && written_.noted() > 0) hold();
}

std::uint64_t clip_decoder::written_bytes() const {
    std::uint64_t bytes = 0;
    for (std::int64_t n = 0; n < written_.noted(); ++n) bytes += size_at(written_.name(n)).value_or(0);
    return bytes;
}

void clip_decoder::give_up() noexcept {
    close_pipes();
    stop();
    unsaid_.clear();
    // Every frame that ffmpeg wrote is the run's own, and goes now; one
    // that cannot be removed stays the ledger's to remove.
    try {
        for (std::int64_t n = 0; n < written_.noted(); ++n) {
            const std::string name = written_.name(n);
            remove_quietly(name);
            if (!frame_file_exists(name)) ledger_.forget(name);
        }
    } catch (...) {
    }
}

void clip_decoder::take() {
    taken_ = true;
    pass_on_errors();
}

void clip_decoder::pass_on_errors() {
    read_errors();
    if (!taken_ || unsaid_.empty()) return;
    const std::string text = std::move(unsaid_);
    unsaid_.clear();
    pass_on_error_text(text);
}

bool clip_decoder::read_progress(std::string& text) { return read_from_pipe(ffmpeg_.output, text, "ffmpeg"); }

void clip_decoder::hold() {
    pause_program(ffmpeg_.child);
    held_ = true;
}

void clip_decoder::resume() noexcept {
    if (!held_) return;
    resume_program(ffmpeg_.child);
    held_ = false;
}

void clip_decoder::ended() {
    running_ = false;
    held_ = false;
}

void clip_decoder::stop() noexcept {
    if (!running_) return;
    stop_program(ffmpeg_.child);
    running_ = false;
    held_ = false;
    // What it wrote is the run's, to remove when the run fails.
    try {
        written_.note_written();
    } catch (...) {
    }
}

void clip_decoder::read_errors() noexcept {
    if (!errors_open_) return;
    try {
        std::string text;
        errors_open_ = read_from_pipe(ffmpeg_.error, text, "ffmpeg");
        // What ffmpeg says is short; a flood is cut, never held in memory.
        if (unsaid_.size() < 64 * 1024) unsaid_ += text;
    } catch (...) {
        errors_open_ = false;
    }
}

}  // namespace reelpack

#include "stages/gif_flow.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "console/messages.h"
#include "console/quoted_text.h"
#include "console/run_failure.h"
#include "files/directories.h"
#include "files/file_status.h"
#include "files/interruption.h"
#include "files/name_changes.h"
#include "image/frame_size_tally.h"
#include "names/frame_file.h"
#include "names/working_names.h"
#include "sources/split_failure_hint.h"
#include "sources/still_image_count.h"
#include "stages/frame_compression.h"
#include "stages/frame_conversion.h"
#include "stages/frame_steps.h"

namespace reelpack {

namespace {

// One frame's conversion or compression while the split of a -parallel
// GIF run goes on.
struct flowing_step {
    std::int32_t index = 0;
    started_step step;
};

// The split frames of a -parallel GIF run (without pacing), converted and
// compressed while the split goes on. A split frame is complete once the
// split has begun the next one (convert writes each frame-N.png whole and
// closes it before it opens the next) or has ended: only then is it read
// and, once converted, removed, so that no program reads or removes a file
// that another still writes, which Windows would refuse. The tool looks for
// the next file every few milliseconds.
//
// The transcript is that of the split, the conversion and the compression
// one after the other: the conversion's lines are held until the split has
// said its end, the compression's until the conversion has. Conversions and
// compressions together run at most one a CPU, compressions first and in
// index order; a failure of one stops the beginning of more of its kind
// and is thrown when its stage's turn comes, after the split's end (a
// failed split comes first).
class gif_flow {
public:
    gif_flow(const run_settings& settings, const std::string& gif, working_ledger& ledger, const record_sink& early)
        : settings_(settings), gif_(gif), ledger_(ledger), split_frames_(split_frame_pattern),
          raw_frames_(raw_frame_pattern), limit_(step_limit(settings)),
          handover_(early, raw_frames_.with_suffix(compressed_suffix)) {}

    // Runs the split (started as split) and the frames' steps to their end.
    frame_series run(child_handle split) {
        split_ = split;
        splitting_ = true;
        try {
            loop();
        } catch (...) {
            if (splitting_) stop_program(split_);
            for (flowing_step& s : converting_) collect_program(s.step.child);
            for (flowing_step& s : compressing_) collect_program(s.step.child);
            note_present();
            if (split_ended_) note_split_frames_beyond(present_, ledger_);
            throw;
        }
        if (conversion_failure_) throw conversion_failure_->second;
        if (compression_failure_) throw compression_failure_->second;
        // A raw frame that an earlier run left right after the GIF's stays,
        // and is warned of, as the compression of a run of one stage after
        // the other does.
        check_series_walked(frame_series{raw_frames_, count_, true}, count_);
        print_line("...done");
        frame_series compressed{raw_frames_.with_suffix(compressed_suffix), count_, true};
        compressed.compressed = true;
        return compressed;
    }

private:
    void loop() {
        using clock = std::chrono::steady_clock;
        for (;;) {
            note_present();
            const std::int32_t complete = splitting_ ? std::max(present_ - 1, 0) : count_;
            start_steps(complete);
            if (!splitting_ && split_said_ && !conversion_said_ && converting_.empty() &&
                (conversion_failure_ || converted_upto_ == count_))
                say_conversion_end();
            if (!splitting_ && conversion_said_ && converting_.empty() && compressing_.empty() &&
                (compression_failure_ || conversion_failure_ || compressed_upto_ == count_))
                break;
            std::vector<child_handle> children;
            for (const flowing_step& s : converting_) children.push_back(s.step.child);
            for (const flowing_step& s : compressing_) children.push_back(s.step.child);
            if (splitting_) children.push_back(split_);
            auto ended = wait_for_any_until(children, clock::now() + std::chrono::milliseconds(splitting_ ? 5 : 250));
            try {
                throw_if_interrupted();
            } catch (const run_failure&) {
                // A child that has been collected is no longer one to stop
                // or wait for.
                if (ended) {
                    std::size_t at = ended->first;
                    if (at < converting_.size())
                        converting_.erase(converting_.begin() + static_cast<std::ptrdiff_t>(at));
                    else if (at < running())
                        compressing_.erase(compressing_.begin() + static_cast<std::ptrdiff_t>(at - converting_.size()));
                    else
                        splitting_ = false;
                }
                throw;
            }
            if (!ended) continue;
            std::size_t at = ended->first;
            if (at < converting_.size()) {
                end_conversion(at, ended->second);
            } else if (at < converting_.size() + compressing_.size()) {
                end_compression(at - converting_.size(), ended->second);
            } else {
                splitting_ = false;
                end_split(ended->second);
            }
        }
    }

    // Notes in the ledger the split frames that stand in a row from the
    // first not yet seen.
    void note_present() {
        while (present_ < max_frame_index && entry_exists(split_frames_.expand(present_))) {
            ledger_.note_created(split_frames_.expand(present_));
            ++present_;
        }
    }

    void end_split(const program_outcome& outcome) {
        split_ended_ = true;
        note_present();
        const bool gap = note_split_frames_beyond(present_, ledger_);
        if (!succeeded(outcome))
            throw run_failure("convert failed to split " + quoted(gif_) + " (" + describe_outcome(outcome) + ")",
                              split_failure_hint(gif_));
        if (gap)
            throw run_failure(quoted(split_frames_.expand(present_)) +
                              " is gone; another program removed it during the run");
        count_ = present_;
        if (count_ == 0) {
            // A one-frame animation is written under the plain output name.
            const std::string first_frame = split_frames_.expand(0);
            if (!frame_file_exists(split_output_name))
                throw run_failure("convert left no split frames from " + quoted(gif_));
            ledger_.note_created(first_frame);
            try {
                rename_file(split_output_name, first_frame);
            } catch (const run_failure&) {
                throw run_failure("cannot rename " + quoted(split_output_name) + " to " + quoted(first_frame));
            }
            count_ = present_ = 1;
        }
        ledger_.forget(split_output_name);
        print_line("...done");
        split_said_ = true;
        print_line("converting...");
        for (const std::string& line : conversion_lines_) print_line(line);
        conversion_lines_.clear();
    }

    void say_conversion_end() {
        conversion_said_ = true;
        if (conversion_failure_) return;
        print_line("...done");
        sizes_.warn();
        print_line("compressing...");
        for (const std::string& line : compression_lines_) print_line(line);
        compression_lines_.clear();
    }

    // Begins compressions (first, lowest index first, of the frames whose
    // conversion has ended) and conversions of complete split frames, while
    // a child may start.
    void start_steps(std::int32_t complete) {
        const line_sink say_compression = [this](const std::string& line) {
            if (conversion_said_) print_line(line);
            else compression_lines_.push_back(line);
        };
        const line_sink say_conversion = [this](const std::string& line) {
            if (split_said_) print_line(line);
            else conversion_lines_.push_back(line);
        };
        while (!compression_failure_ && !conversion_failure_ && running() < limit_ &&
               compressed_upto_ < converted_upto_) {
            const std::int32_t n = compressed_upto_++;
            compressing_.push_back({n, begin_compression(raw_frames_.name(n), true, gif_, ledger_, say_compression)});
        }
        // Frames converted and waiting for their compression stay few (after
        // a failed compression none is compressed any more, and every frame
        // is converted, as in a run of one stage after the other).
        while (!conversion_failure_ && running() < limit_ && conversions_begun_ < complete &&
               (compression_failure_ || conversions_begun_ - compressed_upto_ < static_cast<std::int32_t>(4 * limit_))) {
            const std::int32_t n = conversions_begun_++;
            converting_.push_back({n, begin_conversion(settings_, true, raw_frames_, n, split_frames_.expand(n), gif_,
                                                       ledger_, sizes_, stills_, say_conversion)});
        }
    }

    std::size_t running() const { return converting_.size() + compressing_.size(); }

    void end_conversion(std::size_t at, const program_outcome& outcome) {
        flowing_step done = std::move(converting_[at]);
        converting_.erase(converting_.begin() + static_cast<std::ptrdiff_t>(at));
        if (conversion_failure_ && conversion_failure_->first < done.index) return;
        try {
            done.step.end(outcome);
        } catch (const run_failure& failure) {
            if (!conversion_failure_ || done.index < conversion_failure_->first)
                conversion_failure_.emplace(done.index, failure);
            return;
        }
        converted_.insert(done.index);
        while (converted_.count(converted_upto_)) converted_.erase(converted_upto_++);
    }

    void end_compression(std::size_t at, const program_outcome& outcome) {
        flowing_step done = std::move(compressing_[at]);
        compressing_.erase(compressing_.begin() + static_cast<std::ptrdiff_t>(at));
        if (compression_failure_ && compression_failure_->first < done.index) return;
        try {
            done.step.end(outcome);
        } catch (const run_failure& failure) {
            if (!compression_failure_ || done.index < compression_failure_->first)
                compression_failure_.emplace(done.index, failure);
            return;
        }
        // The image takes it at once, in its turn.
        handover_.complete(done.index);
    }

    const run_settings& settings_;
    std::string gif_;
    working_ledger& ledger_;
    frame_pattern split_frames_;
    frame_pattern raw_frames_;
    std::size_t limit_;
    record_handover handover_;
    child_handle split_;
    bool splitting_ = false;
    bool split_ended_ = false;
    bool split_said_ = false;       // the split's end has been printed
    bool conversion_said_ = false;  // the conversion's end has been printed
    std::int32_t present_ = 0;      // split frames seen, in a row from the first
    std::int32_t count_ = 0;        // the split's frames, once it has ended
    std::int32_t conversions_begun_ = 0;
    std::int32_t converted_upto_ = 0;   // frames converted, in a row from the first
    std::set<std::int32_t> converted_;  // frames converted after a gap in that row
    std::int32_t compressed_upto_ = 0;  // frames whose compression has begun
    std::vector<flowing_step> converting_;
    std::vector<flowing_step> compressing_;
    std::vector<std::string> conversion_lines_;
    std::vector<std::string> compression_lines_;
    std::optional<std::pair<std::int32_t, run_failure>> conversion_failure_;
    std::optional<std::pair<std::int32_t, run_failure>> compression_failure_;
    frame_size_tally sizes_;
    several_images_tally stills_;
};

}  // namespace

bool note_split_frames_beyond(std::int32_t count, working_ledger& ledger) {
    bool gap = false;
    for (const std::string& entry : directory_entries(".")) {
        auto n = working_name_number(entry, split_frame_prefix, split_frame_suffix);
        if (!n || *n <= static_cast<std::uint64_t>(count) || *n > static_cast<std::uint64_t>(max_frame_index))
            continue;
        ledger.note_created(entry);
        gap = true;
    }
    return gap;
}

frame_series flow_gif(const run_settings& settings, const std::string& gif, working_ledger& ledger,
                      child_handle split, const record_sink& early) {
    return gif_flow(settings, gif, ledger, early).run(split);
}

}  // namespace reelpack

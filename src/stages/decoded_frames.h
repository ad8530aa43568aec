// What ffmpeg's decode of a clip into raw frames leaves and says, as the
// decode of a run of one stage after the other and the -parallel flow that
// compresses while ffmpeg goes on both read it: its progress report, the
// raw frames that it has written, each frame checked and taken as the
// run's, and its count of frames checked once it has ended.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "files/directories.h"
#include "files/file_status.h"
#include "image/frame_size_tally.h"
#include "names/frame_pattern.h"
#include "names/working_names.h"
#include "run/run_settings.h"
#include "run/working_ledger.h"
#include "sources/clip_report.h"

namespace reelpack {

// ffmpeg's progress report: blocks of key=value lines. The run takes the
// frames written so far, the time of the clip decoded so far and the end:
// ffmpeg writes its last block, "progress=end", once its output is complete
// (each image2 file closed), before it frees what it holds and exits.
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
    // True once the last block has come: frames() is then every frame that
    // ffmpeg writes.
    bool ended() const { return ended_; }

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
        if (key == "progress") ended_ = text.compare(equals + 1, std::string::npos, "end") == 0;
        auto value = number(text.substr(equals + 1));
        if (!value) return;
        if (key == "frame") frames_ = *value;
        if (key == "out_time_us") out_time_us_ = *value;
    }

    std::string pending_;
    std::int64_t frames_ = -1;
    std::int64_t out_time_us_ = 0;
    bool ended_ = false;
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
    decoded_frames(frame_pattern names, working_ledger& ledger) : names_(std::move(names)), ledger_(ledger) {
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
    // True when raw frames of an earlier run stood in the directory when
    // this was made.
    bool found_earlier() const { return !earlier_.empty(); }
    // The name of the raw frame at index.
    std::string name(std::int64_t index) const { return names_.name(static_cast<std::int32_t>(index)); }

private:
    frame_pattern names_;
    working_ledger& ledger_;
    std::map<std::int64_t, file_version> earlier_;  // by index
    std::int64_t noted_ = 0;
};

// The hint after a failed decode when the working directory's file system
// has no room for one more frame: the disk filled while ffmpeg wrote.
std::string full_disk_hint(const run_settings& settings, const clip_facts& facts);

// Takes the frame name, which ffmpeg has written whole, as the run's, after
// checking that it is there and, for -sv and -lv, of the screen's size; its
// size is tallied in sizes.
void take_decoded_frame(const run_settings& settings, const std::string& clip, const clip_facts& facts,
                        const std::string& name, working_ledger& ledger, frame_size_tally& sizes);

// Checks ffmpeg's count of the frames it wrote, once it has ended
// successfully, against what it left: returns the count.
std::int64_t checked_frame_count(const run_settings& settings, const std::string& clip, const clip_facts& facts,
                                 std::int64_t count, std::int64_t noted);

}  // namespace reelpack

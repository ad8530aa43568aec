#include "stages/joined_parts.h"

#include <optional>

#include "console/quoted_text.h"
#include "console/run_failure.h"
#include "files/file_status.h"
#include "files/interruption.h"
#include "files/name_changes.h"
#include "names/frame_pattern.h"
#include "sources/dropped_file.h"
#include "sources/picture_size.h"

namespace reelpack {

namespace {

std::string then_word(const std::string& source) { return quoted("-then=" + source); }

input_kind kind_of_later_source(const std::string& source) {
    // A pattern that forms no name is refused by the series' own checks.
    const frame_pattern pattern(source);
    if (pattern.problem() || pattern.has_conversion()) return input_kind::still_images;
    // The one file that the pattern names ("%%" is one percent sign).
    const std::string name = pattern.expand(0);
    if (!entry_exists(name)) throw run_failure(then_word(source) + ": " + quoted(name) + " does not exist");
    switch (dropped_file_kind(name)) {
    case dropped_kind::gif: return input_kind::gif;
    case dropped_kind::clip: return input_kind::video;
    case dropped_kind::still: return input_kind::still_images;
    case dropped_kind::other: break;
    }
    throw run_failure(then_word(source) + ": " + quoted(name) +
                      " is no GIF, video clip or still picture that reelpack reads");
}

std::string size_text(const picture_size& size) {
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}

// The size that a part of an own-size run comes out at: its first
// picture's. A clip's size is known only once ffprobe has read it.
picture_size own_size_of(const run_settings& part) {
    if (part.input == input_kind::video)
        throw run_failure("with -then, " + quoted(part.pattern) +
                          " is a video clip, whose size cannot be read before the run; with -p, -g or -v every "
                          "part must have the first part's size: resize them with -sp, -sg or -sv instead");
    const frame_pattern pattern(part.pattern);
    if (pattern.problem()) throw run_failure(quoted(part.pattern) + ": " + *pattern.problem());
    const std::string first = pattern.name(0);
    std::optional<picture_size> size = read_picture_size(first);
    if (!size)
        throw run_failure("with -then, the size of " + quoted(first) +
                          " cannot be read before the run; with -p, -g or -v every part must have the first "
                          "part's size: resize them with -sp, -sg or -sv instead");
    return *size;
}

}  // namespace

std::vector<run_settings> joined_part_settings(const run_settings& settings) {
    std::vector<run_settings> parts;
    run_settings first = settings;
    first.then_sources.clear();
    parts.push_back(first);
    for (const std::string& source : settings.then_sources) {
        run_settings part = first;
        part.input = kind_of_later_source(source);
        part.pattern = source;
        part.start.clear();
        part.start_seconds = 0;
        part.duration.clear();
        part.duration_seconds = 0;
        parts.push_back(part);
    }
    if (settings.size == frame_sizing::own) {
        const picture_size size = own_size_of(parts.front());
        for (std::size_t i = 1; i < parts.size(); ++i) {
            const picture_size other = own_size_of(parts[i]);
            if (other.width != size.width || other.height != size.height)
                throw run_failure(quoted(parts[i].pattern) + " is " + size_text(other) + ", and " +
                                  quoted(parts.front().pattern) + " is " + size_text(size) +
                                  ": with -p, -g or -v every part must have the first part's size");
        }
    }
    return parts;
}

namespace {

// True when name ends with suffix.
bool ends_with(const std::string& name, const std::string& suffix) {
    return name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Renames from to to, to noted first. A working file that an earlier run
// left there (a plain file, no other links: a raw frame, or a part set
// aside by a run that was killed) is written over, as conversion writes
// over a raw frame; anything else there that the run does not own refuses
// the run, so that no compressed frame, link or file of another kind is
// replaced.
void move_frame(const std::string& from, const std::string& to, bool working_name, working_ledger& ledger) {
    throw_if_interrupted();
    if (entry_exists(to) && !ledger.owns(to)) {
        const bool earlier_working_file = working_name && entry_at(to) == entry_kind::regular && !has_other_links(to);
        if (!earlier_working_file)
            throw run_failure(quoted(to) + " is in the way of the joined frames; move it away and run again");
    }
    ledger.note_created(to);
    rename_file(from, to);
    ledger.forget(from);
}

}  // namespace

void joined_frames::set_aside(const frame_series& frames, working_ledger& ledger) {
    ++parts_;
    for (std::int32_t i = 0; i < frames.count; ++i) {
        const std::string name = frames.pattern.name(i);
        const std::string aside = ".then" + std::to_string(parts_) + "_" + name;
        move_frame(name, aside, true, ledger);
        aside_.push_back(aside);
    }
}

frame_series joined_frames::join(const frame_series& last, working_ledger& ledger) {
    const std::int32_t offset = static_cast<std::int32_t>(aside_.size());
    if (static_cast<std::int64_t>(offset) + last.count - 1 > max_frame_index)
        throw run_failure("the parts hold more frames than an image holds (2147483648)");
    // From the last frame down: each goes to a higher number, which its own
    // part has left by then.
    for (std::int32_t i = last.count - 1; i >= 0; --i)
        move_frame(last.pattern.name(i), last.pattern.name(offset + i), !ends_with(last.pattern.text(), ".gz"), ledger);
    for (std::int32_t i = 0; i < offset; ++i)
        move_frame(aside_[static_cast<std::size_t>(i)], last.pattern.name(i), !ends_with(last.pattern.text(), ".gz"),
                   ledger);
    frame_series joined = last;
    joined.count = offset + last.count;
    return joined;
}

}  // namespace reelpack

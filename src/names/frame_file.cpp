/*
 * Decides whether a name holds a usable frame, and builds on that the walk over a numbered series
 * and the checks around it. A stage gives walk_end's result to walk_frames as its end, then hands
 * the returned index to check_series_walked. Names that cannot be used leave as run_failure, so a
 * plain "no" from frame_file_exists can mean just one thing: the end of the series.
 */
#include "names/frame_file.h"

#include "console/messages.h"
#include "console/quoted_text.h"
#include "console/run_failure.h"
#include "files/file_status.h"
#include "files/interruption.h"

namespace reelpack {

bool frame_file_exists(const std::string& name) {
    read_probe probe = probe_for_reading(name);
    switch (probe.outcome) {
        case read_probe::result::regular: return true;
        case read_probe::result::dangling_link: throw run_failure(quoted(name) + " is a symbolic link to nothing");
        case read_probe::result::not_regular:
            throw run_failure(quoted(name) + " is " + entry_kind_text(probe.kind) + ", not a frame file");
        case read_probe::result::unreadable: throw run_failure(quoted(name) + " cannot be read: " + probe.error);
        case read_probe::result::missing: return false;
    }
    return false;
}

std::int32_t walk_frames(const frame_pattern& pattern,
                         const std::function<void(std::int32_t, const std::string&)>& visit, std::int32_t first,
                         std::int32_t end) {
    const bool names_differ = pattern.has_conversion();
    // Held in 64 bits so that stepping past 2147483647 gives a number that can be compared, not a
    // signed overflow.
    std::int64_t index = first;
    for (;; ++index) {
        throw_if_interrupted();
        // Without a conversion each index gives the same name, so going on would visit one file
        // again and again.
        if (index > 0 && !names_differ) break;
        if (end >= 0 && index >= end) break;
        if (index > max_frame_index) throw run_failure("more than 2147483648 frames; the image cannot index them");
        auto n = static_cast<std::int32_t>(index);
        std::string name = pattern.name(n);
        if (!frame_file_exists(name)) break;
        visit(n, name);
    }
    return static_cast<std::int32_t>(index);
}

std::int32_t walk_end(const frame_series& series) { return series.working ? series.count : -1; }

void check_series_walked(const frame_series& series, std::int32_t count) {
    if (!series.working || series.count < 0) return;
    // The walk stops at series.count at the latest, so a difference means it met a missing name:
    // with 5 expected and 3 returned, frame 3 is gone.
    if (count != series.count)
        throw run_failure(quoted(series.pattern.name(count)) + " is gone; another program removed it during the run");
    // Here the name for count is also that of frame 0, and the run's own file would be reported as
    // stale.
    if (count > 0 && !series.pattern.has_conversion()) return;
    // Uses expand, which has no length limit, so that a name only looked at cannot fail the run.
    std::string stale = series.pattern.expand(count);
    if (entry_exists(stale))
        report_warning(quoted(stale) + " was left by an earlier run; it is not part of this image and stays as it is");
}

void require_frame_output(const std::string& name) {
    entry_kind kind = entry_at(name);
    if (kind != entry_kind::none && kind != entry_kind::regular)
        throw run_failure(quoted(name) + " is " + entry_kind_text(kind) + " where this run writes a frame; move it away first");
}

void require_no_compressed_frame(const std::string& name) {
    if (entry_exists(name)) throw run_failure(quoted(name) + " already exists; remove it or move it away first");
}

void require_source_file(const std::string& name) {
    if (!frame_file_exists(name)) throw run_failure("no frames: " + quoted(name) + " does not exist");
}

}  // namespace reelpack

/*
 * Recognises the names of pacing copies, refuses a source that has such a name, and sweeps up
 * abandoned copies. copy_number alone defines the shape: the refusal, the filter of the sweep and
 * the ordering of what stays all go through it. remove_abandoned_pacing_copies returns the names
 * that stay, and sweep_abandoned_pacing_copies turns them into a single held warning.
 */
#include "names/pacing_copies.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include "console/messages.h"
#include "console/quoted_text.h"
#include "console/run_failure.h"
#include "files/file_status.h"
#include "files/identity_suffix.h"
#include "files/new_file.h"
#include "files/path_names.h"
#include "names/frame_pattern.h"
#include "names/working_names.h"

namespace reelpack {

namespace {

// The N of a name of the pacing copies' shape.
std::optional<std::uint64_t> copy_number(const std::string& name) {
    // "." + frame_N.rgba + "." + six characters.
    if (name.size() < 8 || name[0] != '.' || name[name.size() - 7] != '.' ||
        !temporary_suffix(name.substr(name.size() - 6)))
        return std::nullopt;
    // Drops the leading dot and the seven characters of the tail: ".frame_12.rgba.abc123" has 21
    // characters, and the 13 from the second on are "frame_12.rgba". The size check above keeps
    // the subtraction from wrapping.
    auto n = working_name_number(std::string_view(name).substr(1, name.size() - 8), raw_frame_prefix, raw_frame_suffix);
    // A number too large for 64 bits arrives as UINT64_MAX, so this comparison turns it away too.
    if (!n || *n > static_cast<std::uint64_t>(max_frame_index)) return std::nullopt;
    return n;
}

// A raw frame has no header: whatever bytes a killed copy wrote may be
// those of the frame that it copied.
bool any_start(const std::uint8_t*, std::size_t) { return true; }

}  // namespace

bool is_pacing_copy_name(const std::string& name) { return copy_number(name).has_value(); }

void refuse_pacing_copy_name(const std::string& source) {
    // Only the last component counts: "dir/.FRAME_3.RGBA.ABC123" is refused, but a file x inside a
    // directory of that shape is not. The message quotes the source as it was given, not lowered.
    const std::size_t separator = last_separator(source);
    // Case is ignored as for the other working names.
    const std::string name = lower_case_name(separator == std::string::npos ? source : source.substr(separator + 1));
    if (!is_pacing_copy_name(name)) return;
    throw run_failure(quoted(source) + " has the name shape of the copies that reelpack makes while it paces a GIF (" +
                      pacing_copy_shape + "), which a run's clean-up may remove as its own; rename it first");
}

std::vector<std::string> remove_abandoned_pacing_copies() noexcept {
    std::vector<std::string> kept = remove_abandoned_temporaries_in("", is_pacing_copy_name, any_start);
    // By frame number, then by name.
    std::vector<std::pair<std::uint64_t, std::string>> ordered;
    // std::move only casts here, and the string is moved when the pair is built, after copy_number
    // has read it. The 0 is a fallback for a name without a number.
    for (std::string& name : kept) ordered.emplace_back(copy_number(name).value_or(0), std::move(name));
    std::sort(ordered.begin(), ordered.end());
    kept.clear();
    for (auto& entry : ordered) kept.push_back(std::move(entry.second));
    return kept;
}

void sweep_abandoned_pacing_copies() {
    const std::vector<std::string> kept = remove_abandoned_pacing_copies();
    if (kept.empty()) return;
    // With ten names the list shows eight and ends in " and 2 more"; with two they are joined by "
    // and " alone.
    const std::size_t named = std::min<std::size_t>(kept.size(), 8);
    std::string list;
    for (std::size_t i = 0; i < named; ++i) {
        if (i > 0) list += i + 1 == kept.size() ? " and " : ", ";
        list += quoted(kept[i]);
    }
    if (named < kept.size()) list += " and " + std::to_string(kept.size() - named) + " more";
    const bool one = kept.size() == 1;
    hold_warning(list + (one ? " has" : " have") +
                 " the name shape of the copies that reelpack makes while it paces a GIF, but reelpack cannot tell "
                 "that it made " +
                 (one ? "it, so it stays where it is" : "them, so they stay where they are"));
}

}  // namespace reelpack

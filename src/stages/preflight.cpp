#include "stages/preflight.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console/quoted_text.h"
#include "console/run_failure.h"
#include "files/directories.h"
#include "files/directory_space.h"
#include "files/file_status.h"
#include "names/frame_file.h"
#include "names/frame_pattern.h"
#include "names/names_to_write.h"
#include "names/pacing_copies.h"
#include "names/temporary_image_name.h"
#include "names/working_names.h"
#include "sources/animated_png.h"
#include "stages/written_names.h"
#include "tools/program_choice.h"

namespace reelpack {

namespace {

void require_program(const std::string& program) {
    program_choice chosen = choose_program(program);
    if (chosen.path.empty()) throw run_failure(chosen.problem);
}

// The index N of "frame-N.png", as the split names its frames, in any case.
std::optional<std::uint64_t> split_frame_number(const std::string& entry) {
    return working_name_number(lower_case_name(entry), split_frame_prefix, split_frame_suffix);
}

// True for "frame_N.rgba" or "frame_N.rgba.gz", in any case, as conversion
// and compression name the raw frames.
bool is_raw_frame_name(const std::string& entry) {
    const std::string name = lower_case_name(entry);
    const std::string compressed = std::string(raw_frame_suffix) + compressed_suffix;
    return working_name_number(name, raw_frame_prefix, raw_frame_suffix) ||
           working_name_number(name, raw_frame_prefix, compressed);
}

// The files behind the raw and compressed frame names of the working
// directory, by identity, with the name of each.
std::vector<std::pair<file_identity, std::string>> raw_frame_files() {
    std::vector<std::pair<file_identity, std::string>> found;
    for (const std::string& entry : directory_entries("."))
        if (is_raw_frame_name(entry))
            if (auto identity = identity_of(entry)) found.emplace_back(*identity, entry);
    return found;
}

// Refuses a source of a converted run that is one of the raw or compressed
// frames: conversion would write over it, and compression delete it.
void refuse_raw_frame_source(const std::string& source,
                             const std::vector<std::pair<file_identity, std::string>>& raw_frames) {
    auto identity = identity_of(source);
    if (!identity) return;
    for (const auto& [frame, name] : raw_frames) {
        if (frame != *identity) continue;
        bool compressed = name.size() > 3 && name.compare(name.size() - 3, 3, ".gz") == 0;
        std::string what = std::string(compressed ? "a compressed" : "a raw") + " frame of the working directory";
        throw run_failure(quoted(source) + " is " + (source == name ? what : quoted(name) + ", " + what) +
                          ", which the run writes over and deletes; copy it to another name first");
    }
}

// ffmpeg writes frame_0.rgba, frame_1.rgba, ... up to a number that only
// its run tells, so every raw frame name in the working directory is one
// that it may write: something other than a regular file there (a link
// that it would write through, a FIFO, a directory) refuses the run. As
// every working name, in any case: "FRAME_3.RGBA" is frame_3.rgba where
// case is ignored.
void refuse_odd_raw_frame_entries() {
    for (const std::string& entry : directory_entries(".")) {
        if (!working_name_number(lower_case_name(entry), raw_frame_prefix, raw_frame_suffix)) continue;
        const entry_kind kind = entry_at(entry);
        if (kind == entry_kind::regular || kind == entry_kind::none) continue;
        throw run_failure(quoted(entry) + " is " + entry_kind_text(kind) +
                          ", where the run would write a raw frame; move it away first");
    }
}

// Every working name of a GIF run that stands in the working directory:
// the fixed names first, then the split frames by index.
std::vector<std::string> taken_working_names() {
    std::vector<std::string> taken;
    for (const char* fixed : {coalesced_gif_name, split_output_name})
        if (entry_exists(fixed)) taken.push_back(fixed);
    std::vector<std::pair<std::uint64_t, std::string>> frames;
    for (const std::string& entry : directory_entries("."))
        if (auto n = split_frame_number(entry)) frames.emplace_back(*n, entry);
    std::sort(frames.begin(), frames.end());
    for (const auto& frame : frames) taken.push_back(frame.second);
    return taken;
}

// Refuses a GIF run while any of its working names is taken, naming them
// all at once (a run that was killed leaves many), the first few by name.
void refuse_taken_working_names(const std::vector<std::string>& taken) {
    if (taken.empty()) return;
    const std::string list = name_list(taken);
    const bool one = taken.size() == 1;
    throw run_failure(list + (one ? " already exists" : " already exist") +
                      " in the working directory; a GIF run would overwrite " + (one ? "it" : "them") +
                      " and then delete " + (one ? "it" : "them") + ", so move " + (one ? "it" : "them") +
                      " away first");
}

// Refuses the run when the working directory cannot be written: every run
// makes its working files and the image there.
void require_writable_working_directory() {
    std::string why = why_not_writable(".");
    if (!why.empty())
        throw run_failure("cannot write in the working directory: " + why +
                          "; the run makes its working files and boot_animation.img there");
}

// The source's first name is not there. A series whose first frame has index
// 1 (as many programs number them) gets a hint that names that frame, when
// the input type gives it.
void require_first_frame(const input_type& type, const frame_pattern& pattern, const std::string& first) {
    try {
        require_source_file(first);
    } catch (const run_failure& failure) {
        if (!type.first_index_hint || !pattern.has_conversion() || entry_exists(first)) throw;
        std::string second;
        try {
            second = pattern.name(1);
        } catch (const run_failure&) {
            throw failure;
        }
        if (target_kind(second) != entry_kind::regular) throw;
        throw run_failure(failure.what(), quoted(second) + " is there, but a series starts at index 0, with " +
                                              quoted(first) + "; number the frames from 0");
    }
}

// What the checks of one run share: the source, and what the checks before
// have found out.
struct source_checks {
    const run_settings& settings;
    const frame_pattern& pattern;
    const std::string first;
    // The frames of a walked series; -1 for a GIF or a clip, which is not
    // walked.
    std::int32_t series_frames = -1;
    // The working names that the run writes, once the series is known.
    std::optional<written_names> written{};

    const written_names& names_written() {
        if (!written) written = names_the_run_writes(settings, pattern, series_frames);
        return *written;
    }
};

// Walks the whole series once, before any program starts: every name is
// formed (and so checked for length) and every frame checked for being a
// readable regular file; each name also gets check_name.
template <typename check>
void walk_series(source_checks& run, check check_name) {
    run.series_frames = walk_frames(run.pattern, [&](std::int32_t, const std::string& name) {
        refuse_temporary_image_name(name);
        refuse_pacing_copy_name(name);
        check_name(name);
    });
}

void make_check(source_check check, source_checks& run) {
    switch (check) {
    case source_check::compressed_name_fits:
        check_name_length(run.first + compressed_suffix);
        return;
    case source_check::not_a_raw_frame:
        refuse_raw_frame_source(run.first, raw_frame_files());
        return;
    case source_check::no_animated_png:
        refuse_animated_png(run.first);
        return;
    case source_check::walk_still_images: {
        const auto raw_frames = raw_frame_files();
        walk_series(run, [&](const std::string& name) { refuse_raw_frame_source(name, raw_frames); });
        return;
    }
    case source_check::walk_raw_frames:
        walk_series(run, [&](const std::string& name) {
            if (run.settings.compress) check_name_length(name + compressed_suffix);
        });
        return;
    case source_check::no_linked_written_names:
        refuse_linked_names(run.names_written().written);
        return;
    case source_check::no_taken_working_names:
        refuse_taken_working_names(taken_working_names());
        return;
    case source_check::no_odd_raw_frame_entries:
        refuse_odd_raw_frame_entries();
        return;
    case source_check::no_taken_compressed_names:
        refuse_taken_compressed_names(run.names_written().compressed);
        return;
    }
}

void make_checks(const std::vector<check_step>& checks, source_checks& run) {
    for (const check_step& step : checks)
        if (applies_to(step.when, run.settings)) make_check(step.check, run);
}

}  // namespace

frame_series check_before_stages(const run_settings& settings, const input_type& type) {
    frame_series source{frame_pattern(settings.pattern), -1, false};
    const frame_pattern& pattern = source.pattern;
    if (pattern.problem()) throw run_failure(*pattern.problem());
    require_writable_working_directory();
    source_checks run{settings, pattern, pattern.name(0)};
    refuse_temporary_image_name(run.first);
    refuse_pacing_copy_name(run.first);
    make_checks(type.first_name_checks, run);
    for (const program_need& need : type.programs)
        if (applies_to(need.when, settings)) require_program(need.program);
    require_first_frame(type, pattern, run.first);
    if (same_file(run.first, image_file_name))
        throw run_failure(quoted(run.first) +
                          " is boot_animation.img itself, which the run replaces; copy it to another name first");
    make_checks(type.checks, run);
    return source;
}

}  // namespace reelpack

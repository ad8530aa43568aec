/*
 * Keeps one constant table with a row for each kind of input and answers two questions about it:
 * which row belongs to a kind, and whether a conditional entry takes part in a run with given
 * settings. The rows are plain data and nothing here runs a check or a stage. An entry written
 * without a condition gets applies::always from its struct's default, so only the conditional
 * entries name one.
 */
#include "run/input_types.h"

#include <stdexcept>

namespace reelpack {

namespace {

const std::vector<input_type>& input_types() {
    // Built on the first call and kept until the program ends, so references into it stay valid.
    static const std::vector<input_type> types{
        {
            input_kind::raw_frames,
            {{source_check::compressed_name_fits, applies::compressed}},
            {{"gzip", applies::compressed}},
            true,
            {{source_check::walk_raw_frames},
             {source_check::no_linked_written_names},
             {source_check::no_taken_compressed_names}},
            {{stage::compress, applies::compressed}},
        },
        {
            input_kind::still_images,
            {},
            {{"convert"}, {"gzip", applies::compressed}},
            true,
            {{source_check::walk_still_images},
             {source_check::no_linked_written_names},
             {source_check::no_taken_compressed_names}},
            {{stage::convert}, {stage::compress, applies::compressed}},
        },
        {
            input_kind::gif,
            {},
            {{"convert"}, {"gzip", applies::compressed}},
            false,
            {{source_check::no_animated_png},
             {source_check::no_linked_written_names},
             {source_check::no_taken_working_names},
             {source_check::not_a_raw_frame},
             {source_check::no_taken_compressed_names}},
            {{stage::split_gif},
             {stage::select_gif_frames, applies::paced},
             {stage::convert},
             {stage::pace_gif, applies::paced},
             {stage::compress, applies::compressed}},
        },
        {
            input_kind::video,
            {},
            {{"ffprobe"}, {"ffmpeg"}, {"gzip", applies::compressed}},
            true,
            {{source_check::not_a_raw_frame},
             {source_check::no_linked_written_names},
             {source_check::no_odd_raw_frame_entries},
             {source_check::no_taken_compressed_names}},
            {{stage::decode_clip}, {stage::compress, applies::compressed}},
        },
    };
    return types;
}

}  // namespace

// With compress 0, for example, both the "gzip" need and the compress stage of a row drop out
// together, since both carry applies::compressed.
bool applies_to(applies when, const run_settings& settings) {
    switch (when) {
    case applies::always: return true;
    case applies::compressed: return settings.compress != 0;
    case applies::paced: return settings.fps > 0;
    }
    // Reached only with a value outside the enumerators; such an entry counts as not part of the
    // run.
    return false;
}

const input_type& input_type_of(input_kind kind) {
    for (const input_type& type : input_types())
        if (type.kind == kind) return type;
    // A kind without a row is a mistake in the program and not in the user's input, hence
    // logic_error and not run_failure.
    throw std::logic_error("no row for an input type");
}

}  // namespace reelpack

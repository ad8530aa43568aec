// The input types, one row each: the programs that a run of the type
// needs, the checks that its source gets before the run, and its stages in
// the order of the run. main.cpp reads the row of the run's type:
// check_before_stages (stages/preflight.h) makes the checks and looks for
// the programs, run_stage (stages/stages.h) runs each stage. A new input
// type is a new row; a new check or stage is a name here, with its code in
// stages/.
#pragma once

#include <vector>

#include "run/run_settings.h"

namespace reelpack {

// When a program, a check or a stage of a row is part of the run.
enum class applies {
    always,
    compressed,  // with compress 1: the frames go through gzip
    paced,       // with -fps=N
};

// True when what applies `when` is part of a run with these settings.
bool applies_to(applies when, const run_settings& settings);

// The checks before the run that the types do not share (every run checks
// the pattern, the working directory, the source's first name and the
// image's name). Each refuses the run with a run_failure.
enum class source_check {
    // The first name with ".gz" after it is not too long (made before the
    // programs are looked for, as the other checks of the first name).
    compressed_name_fits,
    // The first name is not one of the raw or compressed frames that the
    // run writes over and deletes.
    not_a_raw_frame,
    // The source is no animated PNG, which the GIF split cannot read.
    no_animated_png,
    // The whole series of still images, walked once: every name formed,
    // every frame a readable regular file and none a raw frame of the run.
    walk_still_images,
    // The whole series of raw frames, walked once: every name formed (with
    // ".gz" after it, when compressed) and every frame a readable regular
    // file.
    walk_raw_frames,
    // No working name that the run writes is a link or has other links.
    no_linked_written_names,
    // No split frame or fixed working name of a GIF run is taken.
    no_taken_working_names,
    // No raw frame name that ffmpeg may write is other than a regular file.
    no_odd_raw_frame_entries,
    // No compressed frame that the run writes exists already.
    no_taken_compressed_names,
};

// The stages that prepare the frames, before the image is combined.
enum class stage {
    split_gif,          // extract_gif_frames
    decode_clip,        // extract_video_frames
    select_gif_frames,  // select_gif_frames
    convert,            // convert_frames
    pace_gif,           // pace_gif_frames
    compress,           // compress_frames
};

struct program_need {
    const char* program;
    applies when = applies::always;
};

struct check_step {
    source_check check;
    applies when = applies::always;
};

struct stage_step {
    reelpack::stage stage;
    applies when = applies::always;
};

struct input_type {
    input_kind kind;
    // Checks of the source's first name, before the programs are looked for.
    std::vector<check_step> first_name_checks;
    // The programs that the run starts, looked for before the first frame.
    std::vector<program_need> programs;
    // A missing first name of the series whose index 1 is there gets the
    // hint that a series starts at index 0.
    bool first_index_hint;
    // The checks after the first frame was found, in order.
    std::vector<check_step> checks;
    // The stages, in the order of the run.
    std::vector<stage_step> stages;
};

// The row of an input type.
const input_type& input_type_of(input_kind kind);

}  // namespace reelpack

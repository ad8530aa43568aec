/*
 * Maps a stage value to the function that carries it out and returns the frames that function
 * made.
 */
#include "stages/stages.h"

namespace reelpack {

frame_series run_stage(stage step, const run_settings& settings, const frame_series& frames, working_ledger& ledger,
                       const record_sink& early) {
    switch (step) {
    // Only the two extracting stages receive early; the other cases drop it.
    case stage::split_gif: return extract_gif_frames(settings, frames, ledger, early);
    case stage::decode_clip: return extract_video_frames(settings, frames, ledger, early);
    case stage::select_gif_frames: return select_gif_frames(settings, frames, ledger);
    case stage::convert: return convert_frames(settings, frames, ledger);
    case stage::pace_gif: return pace_gif_frames(settings, frames, ledger);
    case stage::compress: return compress_frames(settings, frames, ledger);
    }
    // Every case returns, so only a value without a case gets here; its frames pass through
    // unchanged.
    return frames;
}

}  // namespace reelpack

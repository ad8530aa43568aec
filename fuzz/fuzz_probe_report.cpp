// Fuzzes the reading of ffprobe's report, which the run takes as untrusted:
// read_json and read_probe_report over arbitrary bytes must never read out
// of bounds, recurse without bound, hang or crash, and what the report
// gives must be in range: sides from 1 to 2^21, a rotation of 0, 90, 180
// or 270 (with the sides swapped for 90 and 270 already), a rate from 0 to
// 10000, a frame count above 0 and a duration above 0.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "sources/clip_report.h"
#include "sources/json_reader.h"
#include "stages/clip_window.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    (void)reelpack::read_json(text);
    auto facts = reelpack::read_probe_report(text);
    if (!facts) return 0;
    if (facts->width < 1 || facts->width > reelpack::longest_clip_side || facts->height < 1 ||
        facts->height > reelpack::longest_clip_side)
        std::abort();
    if (facts->rotation != 0 && facts->rotation != 90 && facts->rotation != 180 && facts->rotation != 270) std::abort();
    if (!(facts->rate >= 0 && facts->rate < 10000)) std::abort();
    if (facts->frames && *facts->frames <= 0) std::abort();
    if (facts->duration && !(*facts->duration > 0)) std::abort();
    reelpack::run_settings settings;
    settings.fps = 60;
    (void)reelpack::estimated_frames(*facts, settings);
    return 0;
}

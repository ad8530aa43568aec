#include "run/input_types.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace reelpack {
namespace {

const input_kind every_kind[] = {input_kind::raw_frames, input_kind::still_images, input_kind::gif,
                                 input_kind::video};

bool has_stage(const input_type& type, stage step, applies when) {
    return std::any_of(type.stages.begin(), type.stages.end(),
                       [&](const stage_step& s) { return s.stage == step && s.when == when; });
}

bool needs(const input_type& type, const std::string& program, applies when) {
    return std::any_of(type.programs.begin(), type.programs.end(),
                       [&](const program_need& p) { return p.program == program && p.when == when; });
}

// Every kind has its own row, and the image's header says whether frames
// are compressed: a row must compress exactly when compress is 1, last.
TEST(InputTypes, EveryKindHasARowThatEndsWithTheCompression) {
    for (input_kind kind : every_kind) {
        const input_type& type = input_type_of(kind);
        EXPECT_EQ(type.kind, kind);
        ASSERT_FALSE(type.stages.empty());
        EXPECT_EQ(type.stages.back().stage, stage::compress);
        EXPECT_EQ(type.stages.back().when, applies::compressed);
        EXPECT_EQ(std::count_if(type.stages.begin(), type.stages.end(),
                                [](const stage_step& s) { return s.stage == stage::compress; }),
                  1);
    }
}

// The programs that a row's stages start are those that the checks look
// for before the run, under the same condition, so that a missing one is
// said before anything is made.
TEST(InputTypes, ARowNeedsTheProgramsThatItsStagesStart) {
    for (input_kind kind : every_kind) {
        const input_type& type = input_type_of(kind);
        const bool converts = has_stage(type, stage::convert, applies::always) ||
                              has_stage(type, stage::split_gif, applies::always);
        const bool decodes = has_stage(type, stage::decode_clip, applies::always);
        EXPECT_EQ(needs(type, "convert", applies::always), converts);
        EXPECT_EQ(needs(type, "ffmpeg", applies::always), decodes);
        EXPECT_EQ(needs(type, "ffprobe", applies::always), decodes);
        EXPECT_TRUE(needs(type, "gzip", applies::compressed));
        EXPECT_EQ(type.programs.size(), 1u + (converts ? 1u : 0u) + (decodes ? 2u : 0u));
    }
}

TEST(InputTypes, TheConditionsFollowTheSettings) {
    run_settings settings;
    settings.compress = 0;
    settings.fps = 0;
    EXPECT_TRUE(applies_to(applies::always, settings));
    EXPECT_FALSE(applies_to(applies::compressed, settings));
    EXPECT_FALSE(applies_to(applies::paced, settings));
    settings.compress = 1;
    settings.fps = 12;
    EXPECT_TRUE(applies_to(applies::compressed, settings));
    EXPECT_TRUE(applies_to(applies::paced, settings));
}

}  // namespace
}  // namespace reelpack

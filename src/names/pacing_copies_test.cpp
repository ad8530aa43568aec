#include "names/pacing_copies.h"

#include <gtest/gtest.h>

#include "console/run_failure.h"

namespace reelpack {
namespace {

TEST(PacingCopies, TheNameShape) {
    struct shape_case {
        const char* name;
        bool copy;
    };
    const shape_case cases[] = {
        {".frame_0.rgba.abc123", true},
        {".frame_2147483647.rgba.Z9y8X7", true},
        {".frame_12.rgba.backup", true},  // six letters: the shape, whoever made it
        {".frame_2147483648.rgba.abc123", false},  // past the last frame index
        {".frame_01.rgba.abc123", false},          // a leading zero: no name that the run forms
        {".frame_.rgba.abc123", false},
        {".frame_1.rgba.abc12", false},
        {".frame_1.rgba.abc1234", false},
        {".frame_1.rgba.abc-12", false},
        {"frame_1.rgba.abc123", false},
        {".frame_1.rgba.gz.abc123", false},
        {".frame-1.png.abc123", false},
        {".FRAME_1.RGBA.abc123", false},  // letters as they are; the refusal lowers them first
        {".boot_animation.img.abc123", false},
        {"", false},
        {".", false},
    };
    for (const shape_case& c : cases) EXPECT_EQ(is_pacing_copy_name(c.name), c.copy) << c.name;
}

TEST(PacingCopies, ASourceOfTheShapeIsRefusedInAnyCase) {
    for (const char* source : {".frame_3.rgba.abc123", "dir/.FRAME_3.RGBA.ABC123", "a/b/.frame_0.rgba.000000"})
        EXPECT_THROW(refuse_pacing_copy_name(source), run_failure) << source;
    for (const char* source : {".frame_3.rgba.abc123/x", "frame_3.rgba", ".frame_3.rgba.abc123.png", "dir/anim.gif"})
        EXPECT_NO_THROW(refuse_pacing_copy_name(source)) << source;
}

}  // namespace
}  // namespace reelpack

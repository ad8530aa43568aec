/*
 * Tests the recognition of animated PNGs and their refusal as a GIF source. PNG bytes are built by
 * hand, then cut, extended or reordered chunk by chunk, written to a scratch directory and read
 * back through the functions under test.
 */
#include "sources/animated_png.h"

#include <gtest/gtest.h>

#include <string>

#include "console/quoted_text.h"
#include "console/run_failure.h"
#include "support/hand_made.h"
#include "support/scratch_files.h"

namespace reelpack {
namespace {

using unit_test::scratch_dir;
using unit_test::write_file;
using namespace std::string_literals;

// The strings with the s suffix keep their embedded zero bytes; a plain literal would end at the
// first one.
TEST(AnimatedPng, AnAnimationControlChunkBeforeTheImageDataMakesAPngAnimated) {
    const std::string apng = hand_made::animated_png(4, 3, 3);
    const std::string still = hand_made::animated_png(4, 3, 1);
    // Each piece is a whole chunk with its length first, so the type stands at offset 4.
    const std::vector<std::string> chunks = hand_made::png_chunks(apng);
    ASSERT_EQ(chunks[1].substr(4, 4), "acTL");
    const std::string signature = apng.substr(0, 8);
    // The acTL chunk moved behind the first IDAT: no animation, by the rules
    // of the format.
    std::string late = signature + chunks[0];
    // Starting at 2 leaves the acTL chunk, index 1, out of its old place; it goes back in only
    // behind image data.
    for (std::size_t i = 2; i < chunks.size(); ++i) {
        late += chunks[i];
        if (chunks[i].substr(4, 4) == "IDAT") late += chunks[1];
    }
    // Chunks that an encoder writes before the animation control.
    const std::string with_text = signature + chunks[0] + hand_made::png_chunk("tEXt", "Comment\0made"s) +
                                  hand_made::png_chunk("gAMA", "\0\0\xb1\x8f"s) + apng.substr(8 + chunks[0].size());
    struct png_case {
        const char* what;
        std::string bytes;
        bool animated;
    };
    // The two cut cases sit on either side of the reader's limit of 8 bytes for a chunk head.
    // After the signature (8 bytes) and the header chunk (25), a cut at 41 keeps the acTL length
    // and type, while one at 37 keeps the length alone and ends the walk.
    const png_case cases[] = {
        {"three frames", apng, true},
        {"after other chunks", with_text, true},
        {"cut just after the acTL chunk's head", apng.substr(0, 8 + chunks[0].size() + 8), true},
        {"a still PNG", still, false},
        {"acTL after the image data", late, false},
        {"cut before the acTL chunk", apng.substr(0, 8 + chunks[0].size() + 4), false},
        {"only the signature", signature, false},
        {"a GIF", hand_made::joined(hand_made::gif_pieces({10, 20})), false},
        {"text", "acTL acTL acTL", false},
        {"empty", "", false},
    };
    for (const png_case& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir dir;
        write_file(dir / "made.png", c.bytes);
        EXPECT_EQ(is_animated_png((dir / "made.png").string()), c.animated);
    }
    scratch_dir dir;
    // A missing file and a directory must give a plain false, not an exception.
    EXPECT_FALSE(is_animated_png((dir / "missing.png").string()));
    EXPECT_FALSE(is_animated_png(dir.path.string()));
}

TEST(AnimatedPng, OnlyAnAnimatedPngIsRefused) {
    scratch_dir dir;
    write_file(dir / "anim.png", hand_made::animated_png(4, 3, 2));
    write_file(dir / "still.png", hand_made::animated_png(4, 3, 1));
    const std::string anim = (dir / "anim.png").string();
    try {
        refuse_animated_png(anim);
        // Without this the test would pass when nothing is thrown, since the expectations stand in
        // the handler.
        ADD_FAILURE() << "an animated PNG was not refused";
    } catch (const run_failure& failure) {
        EXPECT_EQ(std::string(failure.what()),
                  reelpack::quoted(anim) + " is an animated PNG, not a GIF; -g, -sg and -lg take animated GIFs only, and "
                                 "ImageMagick reads just the first frame of an animated PNG");
        EXPECT_EQ(failure.hint, "ffmpeg reads every frame of an animated PNG: use -v, -sv or -lv for it");
    }
    EXPECT_NO_THROW(refuse_animated_png((dir / "still.png").string()));
}

}  // namespace
}  // namespace reelpack

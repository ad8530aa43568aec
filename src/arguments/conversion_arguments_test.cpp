/*
 * Checks conversion_arguments by comparing its whole argument list, word for word and in order, so
 * an added, missing or moved argument fails. The first test varies the source size under a crop to
 * the full screen, and the second keeps one thin picture and varies input kind, target size and
 * fitting.
 */
#include "arguments/conversion_arguments.h"

#include <gtest/gtest.h>

namespace reelpack {
namespace {

using words = std::vector<std::string>;

// Sets only these three settings. The expected lists also rely on the defaults of the others: an
// empty background, which gives black, and no pixelart, which would add a -filter pair.
run_settings settings_for(input_kind input, frame_sizing size, fitting fit) {
    run_settings s;
    s.input = input;
    s.size = size;
    s.fit = fit;
    return s;
}

const words cover = {"-resize", "960x544^", "-background", "black", "-gravity", "center", "-extent", "960x544"};

// The words of a crop run for a picture of the given size: a still's
// first image upright, the cut when there is one, then the cover.
words crop_words(const words& cut) {
    words w = {"p.png", "-delete", "1--1", "-auto-orient"};
    w.insert(w.end(), cut.begin(), cut.end());
    w.insert(w.end(), cover.begin(), cover.end());
    w.insert(w.end(), {"-depth", "8", "frame_0.rgba"});
    return w;
}

// A picture is cut when either side, scaled to cover 960x544, passes 16000. 1000x34 scales by 16
// to just 16000 and stays whole; 1000x33 passes it, so its width becomes 33 * 960 / 544 = 58.2,
// rounded to 58. For 30x1000 the height becomes 30 * 544 / 960 = 17. The rows with 4294967295 have
// products that would not fit in 32 bits.
TEST(ConversionArguments, OnlyPicturesWhoseCoverPassesTheLimitsAreCutFirst) {
    struct cut_case {
        std::optional<picture_size> size;
        words cut;
    };
    auto cut = [](const std::string& geometry) { return words{"-gravity", "center", "-crop", geometry, "+repage"}; };
    const cut_case cases[] = {
        {std::nullopt, {}},
        {picture_size{200, 100}, {}},
        {picture_size{100, 200}, {}},
        {picture_size{1, 1}, {}},
        {picture_size{1000, 34}, {}},                // covers at 16000x544, the limit
        {picture_size{1000, 33}, cut("58x33+0+0")},  // 16485x544
        {picture_size{1, 1000}, cut("1x1+0+0")},
        {picture_size{1000, 1}, cut("2x1+0+0")},
        {picture_size{30, 1000}, cut("30x17+0+0")},
        {picture_size{4294967295u, 1}, cut("2x1+0+0")},
        {picture_size{1, 4294967295u}, cut("1x1+0+0")},
        {picture_size{4294967295u, 100000}, cut("176471x100000+0+0")},
    };
    for (const cut_case& c : cases) {
        SCOPED_TRACE(c.size ? std::to_string(c.size->width) + "x" + std::to_string(c.size->height) : "unknown");
        EXPECT_EQ(conversion_arguments(settings_for(input_kind::still_images, frame_sizing::screen, fitting::crop),
                                       "p.png", "frame_0.rgba", c.size),
                  crop_words(c.cut));
    }
}

TEST(ConversionArguments, StillsAreTurnedUprightAndSplitFramesAreNot) {
    // Given to every case, though only the crop reacts to it. Covering the strip would make it
    // 960000 high, and the cut's height, 128 / 960 = 0.13, rounds to 0 and is raised to 1, hence
    // 1x1+0+0.
    const picture_size thin{1, 1000};
    struct args_case {
        run_settings settings;
        words expected;
    };
    const args_case cases[] = {
        {settings_for(input_kind::still_images, frame_sizing::own, fitting::crop),
         {"p.png", "-delete", "1--1", "-auto-orient", "-depth", "8", "frame_0.rgba"}},
        {settings_for(input_kind::still_images, frame_sizing::strip, fitting::stretch),
         {"p.png", "-delete", "1--1", "-auto-orient", "-resize", "960x128!", "-depth", "8", "frame_0.rgba"}},
        // -fit never makes more than the screen: no cut, whatever the shape.
        {settings_for(input_kind::still_images, frame_sizing::screen, fitting::fit),
         {"p.png", "-delete", "1--1", "-auto-orient", "-resize", "960x544", "-background", "black", "-gravity",
          "center", "-extent", "960x544", "-depth", "8", "frame_0.rgba"}},
        {settings_for(input_kind::gif, frame_sizing::own, fitting::stretch), {"p.png", "-depth", "8", "frame_0.rgba"}},
        {settings_for(input_kind::gif, frame_sizing::strip, fitting::crop),
         {"p.png", "-gravity", "center", "-crop", "1x1+0+0", "+repage", "-resize", "960x128^", "-background",
          "black", "-gravity", "center", "-extent", "960x128", "-depth", "8", "frame_0.rgba"}},
    };
    for (const args_case& c : cases)
        EXPECT_EQ(conversion_arguments(c.settings, "p.png", "frame_0.rgba", thin), c.expected);
}

}  // namespace
}  // namespace reelpack

#include "sources/clip_report.h"

#include <gtest/gtest.h>

#include "sources/json_reader.h"

namespace reelpack {
namespace {

TEST(JsonReader, AcceptsJsonAndRefusesTheRest) {
    const std::pair<std::string, bool> cases[] = {
        {"{}", true}, {" [1, -2.5e3, \"x\", true, false, null] ", true}, {"{\"a\": {\"b\": []}}", true},
        {"\"\\u00e9\\ud83d\\ude00\\n\"", true}, {"0", true}, {"-0.5", true},
        {"", false}, {"{", false}, {"{\"a\" 1}", false}, {"{\"a\": 1,}", false}, {"[1,]", false},
        {"01", false}, {"1.", false}, {".5", false}, {"+1", false}, {"1e", false}, {"tru", false},
        {"\"a", false}, {"\"\\x\"", false}, {"\"\\ud83d\"", false}, {"\"\\ude00\"", false}, {"\"a\nb\"", false},
        {"{} {}", false}, {"{'a': 1}", false}, {std::string("{\"a\":\0}", 7), false},
        {std::string(32, '[') + std::string(32, ']'), true}, {std::string(34, '[') + std::string(34, ']'), false},
        {std::string(100000, '['), false},
    };
    for (const auto& [text, accepted] : cases) {
        SCOPED_TRACE(text.substr(0, 40));
        EXPECT_EQ(read_json(text).has_value(), accepted);
    }
    auto v = read_json("{\"s\": \"a\\\"b\\u00e9\", \"n\": 12.5, \"s\": 2}");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->member("s")->text, "a\"b\xc3\xa9");
    EXPECT_EQ(v->member("n")->text, "12.5");
    EXPECT_EQ(v->member("x"), nullptr);
}

std::string report(const std::string& stream, const std::string& format = "\"duration\": \"4.000000\"") {
    return "{\"programs\": [], \"streams\": [{" + stream + "}], \"format\": {" + format + "}}";
}

TEST(ClipProbe, ReadsWhatTheReportStatesAndNothingElse) {
    auto facts = read_probe_report(report(
        "\"codec_name\": \"h264\", \"width\": 1920, \"height\": 1080, \"sample_aspect_ratio\": \"1:1\", "
        "\"avg_frame_rate\": \"30000/1001\", \"nb_frames\": \"120\", \"tags\": {}"));
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->codec, "h264");
    EXPECT_EQ(facts->width, 1920);
    EXPECT_EQ(facts->height, 1080);
    EXPECT_NEAR(facts->rate, 29.97, 0.01);
    EXPECT_EQ(facts->frames, 120);
    EXPECT_EQ(facts->duration, 4.0);
    EXPECT_FALSE(facts->alpha);

    struct rotation_case {
        std::string extra;
        int rotation;
        std::int64_t width;
    };
    const rotation_case rotations[] = {
        {"\"side_data_list\": [{\"rotation\": 90}]", 90, 1080},
        {"\"side_data_list\": [{\"rotation\": -90}]", 270, 1080},
        {"\"side_data_list\": [{\"rotation\": 180}]", 180, 1920},
        {"\"side_data_list\": [{\"rotation\": 45}]", 0, 1920},
        {"\"side_data_list\": [{\"rotation\": \"x\"}]", 0, 1920},
        {"\"tags\": {\"rotate\": \"270\"}", 270, 1080},
        {"\"side_data_list\": [{\"rotation\": 1e400}]", 0, 1920},
    };
    for (const rotation_case& c : rotations) {
        SCOPED_TRACE(c.extra);
        auto r = read_probe_report(report("\"width\": 1920, \"height\": 1080, " + c.extra));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->rotation, c.rotation);
        EXPECT_EQ(r->width, c.width);
    }

    // Values of the wrong kind or range count as not given.
    auto odd = read_probe_report(report(
        "\"width\": \"64\", \"height\": 48, \"avg_frame_rate\": \"0/0\", \"nb_frames\": \"-3\", "
        "\"tags\": {\"ALPHA_MODE\": \"1\"}",
        "\"duration\": \"N/A\""));
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->rate, 0);
    EXPECT_FALSE(odd->frames);
    EXPECT_FALSE(odd->duration);
    EXPECT_TRUE(odd->alpha);
    // ffmpeg decodes sides past 65535; the report is taken as it stands.
    auto wide = read_probe_report(report("\"width\": 70000, \"height\": 8"));
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->width, 70000);
    EXPECT_EQ(wide->height, 8);
    for (std::string bad : {report("\"width\": 0, \"height\": 48"), report("\"width\": 3000000, \"height\": 48"),
                            report("\"width\": -64, \"height\": 48"), report("\"height\": 48"),
                            report("\"width\": 64.5, \"height\": 48"), std::string("{\"streams\": []}"),
                            std::string("{\"streams\": {}}"), std::string("[]"), std::string("not json")}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(read_probe_report(bad));
    }
}

TEST(ClipProbe, EstimatesTheFramesOfTheWindow) {
    clip_facts mp4;
    mp4.width = 64;
    mp4.height = 48;
    mp4.rate = 30;
    mp4.frames = 120;
    mp4.duration = 4.0;
    clip_facts mkv = mp4;
    mkv.frames.reset();
    clip_facts bare = mkv;
    bare.duration.reset();
    struct estimate_case {
        const clip_facts* facts;
        int fps;
        double start, duration;
        std::optional<std::uint64_t> frames;
    };
    const estimate_case cases[] = {
        {&mp4, 0, 0, 0, 120}, {&mkv, 0, 0, 0, 120}, {&mp4, 10, 0, 0, 40}, {&mkv, 0, 1, 2, 60},
        {&mp4, 10, 1, 2, 20}, {&mp4, 0, 10, 0, 0},  {&mp4, 0, 3.5, 0, 15}, {&bare, 0, 0, 0, std::nullopt},
        // A window of 0.05 s holds 1.25 frame times at 25 a second and 1.5
        // at 30: the frames that start in it, rounded up; 0.04 s at 25 is
        // one frame exactly.
        {&mkv, 25, 0, 0.05, 2}, {&mkv, 30, 1, 0.05, 2}, {&mkv, 25, 0, 0.04, 1},
    };
    for (const estimate_case& c : cases) {
        run_settings s;
        s.fps = c.fps;
        if (c.start > 0) s.start.assign(1, 'x'), s.start_seconds = c.start;
        if (c.duration > 0) s.duration.assign(1, 'x'), s.duration_seconds = c.duration;
        EXPECT_EQ(estimated_frames(*c.facts, s), c.frames);
    }
}

// The window of -start and -duration on a 4-second clip, which both the
// estimate and the progress line take.
TEST(ClipProbe, TheWindowLiesWithinTheClip) {
    struct window_case {
        double start, duration;  // 0: not given
        double seconds;
    };
    const window_case cases[] = {
        {0, 0, 4}, {1, 0, 3}, {1, 2, 2}, {0, 10, 4}, {3.5, 2, 0.5}, {4, 0, 0}, {10, 1, 0},
    };
    for (const window_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + " " + std::to_string(c.duration));
        run_settings s;
        if (c.start > 0) s.start.assign(1, 'x'), s.start_seconds = c.start;
        if (c.duration > 0) s.duration.assign(1, 'x'), s.duration_seconds = c.duration;
        EXPECT_DOUBLE_EQ(window_seconds(4.0, s), c.seconds);
    }
}

}  // namespace
}  // namespace reelpack

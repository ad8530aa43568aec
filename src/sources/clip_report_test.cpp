/*
 * Runs read_json and read_probe_report on texts written out in the tests, so neither a clip nor
 * ffprobe is needed. The first test fixes which texts count as JSON and how members are looked up.
 * The second wraps fragments of a stream in a whole report through report() and checks which facts
 * come out, which values count as not given, and which reports yield nothing.
 */
#include "sources/clip_report.h"

#include <gtest/gtest.h>

#include "sources/json_reader.h"

namespace reelpack {
namespace {

TEST(JsonReader, AcceptsJsonAndRefusesTheRest) {
    // The case with a zero byte is built with its length, 7, since a plain literal would end at
    // that byte. Nesting 32 deep is accepted and 34 deep refused; the 100000 open brackets must
    // come back as a refusal, not exhaust the stack.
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
        // Cut to 40 characters because one text is 100000 long.
        SCOPED_TRACE(text.substr(0, 40));
        EXPECT_EQ(read_json(text).has_value(), accepted);
    }
    auto v = read_json("{\"s\": \"a\\\"b\\u00e9\", \"n\": 12.5, \"s\": 2}");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->member("s")->text, "a\"b\xc3\xa9");
    EXPECT_EQ(v->member("n")->text, "12.5");
    EXPECT_EQ(v->member("x"), nullptr);
}

// Both arguments are pasted in as raw JSON members, so a caller writes its own quotes and commas
// and may leave out or malform any member.
std::string report(const std::string& stream, const std::string& format = "\"duration\": \"4.000000\"") {
    return "{\"programs\": [], \"streams\": [{" + stream + "}], \"format\": {" + format + "}}";
}

TEST(ClipReport, ReadsWhatTheReportStatesAndNothingElse) {
    // The rate is a fraction, 30000/1001 or about 29.97, and the frame count and duration are
    // numbers inside strings, unlike width and height.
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
    // The reported width shows whether the sides were swapped: 1920 by 1080 turned by 90 or 270 is
    // 1080 wide. A rotation of -90 comes out as 270; 45, a string and 1e400, which is past the
    // range of a double, come out as 0.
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
    // The width given as the string "64" is accepted, or there would be no facts at all; the tag's
    // name matches in capitals too.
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
    // Without a usable width and height there are no facts. 3000000 is past longest_clip_side,
    // which is 2097152, while the 70000 above is within it.
    for (std::string bad : {report("\"width\": 0, \"height\": 48"), report("\"width\": 3000000, \"height\": 48"),
                            report("\"width\": -64, \"height\": 48"), report("\"height\": 48"),
                            report("\"width\": 64.5, \"height\": 48"), std::string("{\"streams\": []}"),
                            std::string("{\"streams\": {}}"), std::string("[]"), std::string("not json")}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(read_probe_report(bad));
    }
}

}  // namespace
}  // namespace reelpack

/*
 * Runs check_image over small images built byte by byte and compares what it reports with what
 * each image was built to hold. The check helper writes the bytes to a temporary file, opens it
 * and passes a recording observer, so that a test sees both the calls made during the walk and the
 * summary returned at the end. One table covers malformed images with their offsets. The other
 * tests cover geometry, size warnings and a record whose data is left undecoded.
 */
#include "inspect/image_check.h"

#include <gtest/gtest.h>

#include "console/run_failure.h"
#include "support/inspect_fixtures.h"

namespace {

using namespace inspect_fixtures;
using namespace reelinspect;

// Keeps each callback's argument by copy, in the order of the calls, because the references it is
// handed need not outlive the call. The order matters to the tests, which compare defects and
// warnings by position.
struct collected : check_observer {
    bool header_seen = false;
    std::vector<record_entry> records;
    std::vector<image_defect> defects;
    std::vector<std::string> warnings;
    void on_header(const reelpack::image_header&) override { header_seen = true; }
    void on_record(const record_entry& r) override { records.push_back(r); }
    void on_defect(const image_defect& d) override { defects.push_back(d); }
    void on_warning(const std::string& text) override { warnings.push_back(text); }
};

// Holds both views of one run, so that a test can compare what the observer was told with what the
// summary counted.
struct checked {
    collected seen;
    check_summary summary;
};

// The image is declared after the temporary file and so is destroyed before it. What the caller
// reads later comes from the copies in the observer and from the summary.
checked check(const std::string& bytes, check_options options = {}) {
    temp_image file(bytes);
    reelpack::image_file image(file.path);
    checked c;
    c.summary = check_image(image, options, c.seen);
    return c;
}

// The offset must match exactly but the text only from its start, so a case may leave out the
// tail, as "no record" does.
struct expected_defect {
    std::uint64_t offset;
    std::string text;  // the start of the defect's text
};

// The expected offsets follow from an 8-byte header and a 4-byte length field before each record's
// data. With "abc" as record 0, record 1 starts at 8 + 4 + 3 = 15, and after a second "abc" the
// next byte is at 22.
TEST(ImageCheck, EachDefectIsFoundAtItsOffset) {
    const std::string abc = record("abc");  // 7 bytes; a record after it starts at 15
    const std::string gz = gzip_member("frame");
    struct defect_case {
        const char* what;
        std::string bytes;
        std::vector<expected_defect> defects;
    };
    // Defects are listed in the order they are reported, not by offset: the last_frame mismatch at
    // offset 0 comes after whatever the walk over the records found. Leftover bytes count as
    // "after the last record" once the records last_frame promises have been found, even when they
    // would read as a negative length. With last_frame -1 no such point is reached, so the same
    // "xy" is a truncated record.
    const defect_case cases[] = {
        {"well-formed, one record", header(0, 1, 0) + abc, {}},
        {"well-formed, two records", header(1, 1, 0) + abc + record(""), {}},
        {"well-formed, gzip", header(1, 1, 1) + record(gz) + record(gz), {}},
        {"no byte", "", {{0, "truncated header: a header is 8 bytes, the file holds 0 bytes"}}},
        {"short header", header(0).substr(0, 5), {{0, "truncated header: a header is 8 bytes, the file holds 5 bytes"}}},
        {"empty image", header(0, 1, 0), {{8, "no record: the image ends after its header"}}},
        {"empty image claiming frames", header(3, 1, 0),
         {{8, "no record"}, {0, "last_frame is 3, but the image holds 0 records (last_frame 0)"}}},
        {"short length field", header(1, 1, 0) + abc + "xy",
         {{15, "truncated record: record 1 needs a 4-byte length field, only 2 bytes remain"}}},
        {"short data", header(1, 1, 0) + abc + le32(100) + "short",
         {{15, "truncated record: record 1 says 100 data bytes, only 5 bytes remain"}}},
        // Data short by 1 to 4 bytes: the length field's own 4 bytes must
        // not be counted as data.
        {"raw data 1 byte short", header(1, 1, 0) + abc + le32(10) + "012345678",
         {{15, "truncated record: record 1 says 10 data bytes, only 9 bytes remain"}}},
        {"raw data 4 bytes short", header(1, 1, 0) + abc + le32(10) + "012345",
         {{15, "truncated record: record 1 says 10 data bytes, only 6 bytes remain"}}},
        {"gzip data 1 byte short", header(1, 1, 1) + record(gz) + le32(static_cast<std::int32_t>(gz.size())) +
                                       gz.substr(0, gz.size() - 1),
         {{8 + 4 + gz.size(), "truncated record: record 1 says " + std::to_string(gz.size()) + " data bytes, only " +
                                  std::to_string(gz.size() - 1) + " bytes remain"}}},
        {"gzip data 4 bytes short", header(0, 1, 1) + le32(static_cast<std::int32_t>(gz.size())) +
                                        gz.substr(0, gz.size() - 4),
         {{8, "truncated record: record 0 says " + std::to_string(gz.size()) + " data bytes, only " +
                  std::to_string(gz.size() - 4) + " bytes remain"}}},
        {"huge length", header(0, 1, 0) + le32(INT32_MAX) + "tiny",
         {{8, "truncated record: record 0 says 2147483647 data bytes, only 4 bytes remain"}}},
        {"negative length", header(1, 1, 0) + abc + le32(-5) + "zzzz",
         {{15, "negative length: record 1 says -5 data bytes"}}},
        {"negative length first", header(0, 1, 0) + le32(INT32_MIN),
         {{8, "negative length: record 0 says -2147483648 data bytes"}}},
        {"bytes after", header(0, 1, 0) + abc + "xy", {{15, "2 bytes after the last record"}}},
        {"a negative length after the last record", header(0, 1, 0) + abc + le32(-5),
         {{15, "4 bytes after the last record"}}},
        {"last_frame too high", header(2, 1, 0) + abc + abc,
         {{0, "last_frame is 2, but the image holds 2 records (last_frame 1)"}}},
        {"last_frame too low", header(0, 1, 0) + abc + abc,
         {{0, "last_frame is 0, but the image holds 2 records (last_frame 1)"}}},
        {"last_frame negative", header(-1, 1, 0) + abc,
         {{0, "last_frame is -1, but the image holds 1 record (last_frame 0)"}}},
        {"last_frame negative and short", header(-1, 1, 0) + abc + "xy",
         {{15, "truncated record: record 1 needs"}, {0, "last_frame is -1, but the image holds 1 record"}}},
        {"last_frame too low and bytes after", header(0, 1, 0) + abc + abc + "x",
         {{22, "1 byte after the last record"}, {0, "last_frame is 0, but the image holds 2 records"}}},
        {"loop flag", header(0, 2, 0) + abc, {{4, "loop is 2; a flag byte must be 0 or 1"}}},
        {"compress flag", header(0, 1, 5) + abc, {{5, "compress is 5; a flag byte must be 0 or 1"}}},
        {"nopreload flag", header(0, 1, 0, 255) + abc, {{6, "nopreload is 255; a flag byte must be 0 or 1"}}},
        {"slowmode flag", header(0, 1, 0, 0, 9) + abc, {{7, "slowmode is 9; a flag byte must be 0 or 1"}}},
        {"not gzip", header(1, 1, 1) + record(gz) + record("not gzip"),
         {{8 + 4 + gz.size() + 4 + 2, "record 1 (at offset " + std::to_string(8 + 4 + gz.size()) +
                                          ") is not a valid gzip file: no gzip header"}}},
        {"gzip cut short", header(0, 1, 1) + record(gz.substr(0, gz.size() - 1)),
         {{8 + 4 + gz.size() - 1, "record 0 (at offset 8) is not a valid gzip file: the gzip data ends early"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        checked r = check(c.bytes);
        // The count has to match before the loop below indexes both lists by the same i. A
        // mismatch here ends the whole test, so the cases after it are not run.
        ASSERT_EQ(r.seen.defects.size(), c.defects.size());
        for (std::size_t i = 0; i < c.defects.size(); ++i) {
            EXPECT_EQ(r.seen.defects[i].offset, c.defects[i].offset) << r.seen.defects[i].text;
            // Searching backwards from position 0 can match only at position 0, so this tests for
            // a prefix. Any other text gives npos, which is not 0.
            EXPECT_EQ(r.seen.defects[i].text.rfind(c.defects[i].text, 0), 0u) << r.seen.defects[i].text;
        }
        // The summary's own count must agree with the number of on_defect calls, and well_formed
        // must hold exactly for the cases that list no defect.
        EXPECT_EQ(r.summary.defects, c.defects.size());
        EXPECT_EQ(r.summary.well_formed(), c.defects.empty());
        // on_header depends only on the 8 bytes being there: a header with a bad flag or a wrong
        // last_frame is still passed on.
        EXPECT_EQ(r.seen.header_seen, c.bytes.size() >= 8);
    }
}

// The three frames are 2088960, 491520 and 983040 bytes. The first two are screen frames at 4
// bytes a pixel; the third is 960x128 at 8 bytes a pixel, which is also exactly two frames of
// 491520, hence the two readings in its description.
TEST(ImageCheck, RecordsAreListedWithTheirSizesAndGeometry) {
    const std::string full = pattern_bytes(960 * 544 * 4, 1);
    const std::string strip = pattern_bytes(960 * 128 * 4, 2);
    const std::string deep = pattern_bytes(960 * 128 * 8, 3);
    const std::string gz_full = gzip_member(full), gz_strip = gzip_member(strip), gz_deep = gzip_member(deep);
    checked r = check(image({gz_full, gz_strip, gz_deep}, 1));
    ASSERT_TRUE(r.summary.well_formed());
    ASSERT_EQ(r.seen.records.size(), 3u);
    EXPECT_EQ(r.summary.records, 3);
    EXPECT_TRUE(r.summary.all_decoded);
    // The stored total counts the gzip data alone, without the 4-byte length fields, while the
    // unpacked total counts the frame bytes after decompression.
    EXPECT_EQ(r.summary.stored_total, gz_full.size() + gz_strip.size() + gz_deep.size());
    EXPECT_EQ(r.summary.unpacked_total, full.size() + strip.size() + deep.size());
    // Each earlier record adds its length field and its data, so the third starts at the header's
    // 8 bytes, plus 2 * 4 for two length fields, plus two data sizes.
    const std::uint64_t offsets[] = {8, 8 + 4 + gz_full.size(), 8 + 8 + gz_full.size() + gz_strip.size()};
    const char* geometries[] = {"960x544", "960x128", "960x128 16-bit, or two 8-bit frames' worth"};
    for (std::size_t i = 0; i < 3; ++i) {
        const record_entry& e = r.seen.records[i];
        EXPECT_EQ(e.index, static_cast<std::int64_t>(i));
        EXPECT_EQ(e.offset, offsets[i]);
        // The geometry is optional, so it is asserted before it is dereferenced below.
        ASSERT_TRUE(e.geometry);
        EXPECT_EQ(e.geometry->describe(), geometries[i]);
        EXPECT_EQ(r.summary.frame_geometry_of(static_cast<std::int64_t>(i)).describe(), geometries[i]);
    }
    EXPECT_EQ(r.seen.records[1].data.unpacked, strip.size());
    // The 16-bit frame plays, but not as a screen frame.
    ASSERT_EQ(r.seen.warnings.size(), 1u);
    // A warning leaves the image well-formed, as asserted above. 960 * 128 * 8 = 983040 is the
    // size the message has to name.
    EXPECT_EQ(r.seen.warnings[0],
              "1 frame (the first is frame 2) unpacks to 983040 bytes, which matches neither 960x544x4 nor 960x128x4, "
              "the screen frames; taken as 960x128 at 8 bytes a pixel, as a 16-bit source gives, though it may as "
              "well be two 8-bit frames' worth of bytes, as a still image that held two pictures gives");
    // The deep frame is no screen frame, yet its size fits a geometry, so it does not count as
    // unsized.
    EXPECT_FALSE(r.summary.first_unsized_frame);
}

// The summary keeps each frame's geometry, which is what --extract and
// --preview go by; a frame without one has none there either.
TEST(ImageCheck, TheSummaryKeepsTheGeometryOfEachFrame) {
    // The middle frame has 16 bytes, which fits neither screen size, so its geometry depends on
    // the size option alone. The frames around it must keep theirs whatever that option says.
    const std::string image_bytes =
        image({pattern_bytes(960 * 128 * 4, 1), "0123456789abcdef", pattern_bytes(960 * 128 * 8, 2)}, 0);
    struct geometry_case {
        std::optional<frame_size> size;
        const char* second;  // the 16-byte frame's geometry, or nullptr
    };
    // Both sizes account for the 16 bytes: 2 * 2 pixels at 4 bytes, or 1 * 2 pixels at 8 bytes.
    // Without the option nothing fits.
    for (const geometry_case& c : {geometry_case{std::nullopt, nullptr}, geometry_case{frame_size{2, 2}, "2x2"},
                                   geometry_case{frame_size{1, 2}, "1x2 16-bit, or two 8-bit frames' worth"}}) {
        SCOPED_TRACE(c.second ? c.second : "no --size");
        check_options options;
        options.option_size = c.size;
        checked r = check(image_bytes, options);
        EXPECT_EQ(r.summary.frame_geometry_of(0).describe(), "960x128");
        EXPECT_EQ(r.summary.frame_geometry_of(2).describe(), "960x128 16-bit, or two 8-bit frames' worth");
        if (c.second) {
            EXPECT_EQ(r.summary.frame_geometry_of(1).describe(), c.second);
            EXPECT_TRUE(r.summary.frame_geometry_of(1).from_size_option);
        } else {
            EXPECT_THROW(r.summary.frame_geometry_of(1), reelpack::run_failure);
        }
        // The image holds frames 0 to 2. An index just past the end or below zero must throw like
        // a frame without a geometry.
        EXPECT_THROW(r.summary.frame_geometry_of(3), reelpack::run_failure);
        EXPECT_THROW(r.summary.frame_geometry_of(-1), reelpack::run_failure);
    }
}

// There are eleven odd sizes: 4 bytes, used by frames 0, 1 and 3, and 100 to 109 bytes, used once
// each. The first eight sizes, 4 and 100 to 106, get a warning each, and the frames of 107, 108
// and 109 bytes share a ninth.
TEST(ImageCheck, OddSizesAreWarnedOncePerSize) {
    std::vector<std::string> frames = {"abcd", "efgh", std::string(960 * 544 * 4, 'x'), "ijkl"};
    for (int i = 0; i < 10; ++i) frames.push_back(std::string(100 + i, 'y'));
    checked r = check(image(frames, 0));
    EXPECT_TRUE(r.summary.well_formed());
    ASSERT_EQ(r.seen.warnings.size(), 9u);
    // Frames of one size are counted together even when another frame lies between them, here
    // frame 2, which is a full screen frame.
    EXPECT_EQ(r.seen.warnings[0],
              "3 frames (the first is frame 0) unpack to 4 bytes, which matches neither 960x544x4 nor 960x128x4, "
              "the screen frames; give --size WxH to extract or preview them");
    EXPECT_EQ(r.seen.warnings[8], "3 more frames have further sizes that match no screen frame");
    EXPECT_EQ(r.summary.warnings, 9u);
    ASSERT_TRUE(r.summary.first_unsized_frame);
    EXPECT_EQ(*r.summary.first_unsized_frame, 0);
    EXPECT_EQ(r.summary.first_unsized_bytes, 4u);

    // The first frame is 2 * 2 * 4 = 16 bytes, so the option gives it a geometry. It still draws a
    // warning because it is no screen frame, but it is no longer unsized.
    check_options options;
    options.option_size = frame_size{2, 2};
    r = check(image({"abcdefghijklmnop", std::string(960 * 128 * 4, 'z')}, 0), options);
    ASSERT_EQ(r.seen.warnings.size(), 1u);
    EXPECT_NE(r.seen.warnings[0].find("taken as 2x2 (--size)"), std::string::npos) << r.seen.warnings[0];
    EXPECT_FALSE(r.summary.first_unsized_frame);
}

// With compress at 2 there is no telling whether the data is raw or gzip. The record is still
// listed, since its length field can be read, but no frame size is known and so no size warning
// follows. The one defect is the flag itself.
TEST(ImageCheck, ACompressFlagThatIsNoFlagLeavesTheDataUnread) {
    checked r = check(header(0, 1, 2) + record("whatever"));
    ASSERT_EQ(r.seen.records.size(), 1u);
    EXPECT_FALSE(r.seen.records[0].decoded);
    EXPECT_FALSE(r.summary.all_decoded);
    EXPECT_EQ(r.summary.defects, 1u);
    EXPECT_TRUE(r.seen.warnings.empty());
}

}  // namespace

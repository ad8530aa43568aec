/*
 * Runs stream_record on small image files built for each test and compares the bytes, counts and
 * defects it gives. The stream helper places the data between other bytes, opens the file and
 * collects what the sink receives. Sound data is covered first, as one gzip member, as raw bytes
 * and as several members; a table of damaged gzip records then fixes both the message and the
 * offset of each fault.
 */
#include "inspect/record_data.h"

#include <gtest/gtest.h>

#include "support/inspect_fixtures.h"

namespace {

using namespace inspect_fixtures;
using reelpack::image_file;
using reelinspect::record_data;
using reelinspect::stream_record;

// Streams data, placed after a few leading bytes so that offsets are
// counted from the file's start, and collects what the sink receives.
struct streamed {
    record_data result;
    std::string bytes;
    std::size_t pieces = 0;
};

streamed stream(const std::string& data, bool compressed, std::size_t lead = 12) {
    // The bytes on both sides expose a wrong range: reading past the end would add "TAIL" to a raw
    // frame, or count as extra bytes after gzip data.
    temp_image file(std::string(lead, 'L') + data + "TAIL");
    image_file image(file.path);
    streamed s;
    s.result = stream_record(image, lead, data.size(), compressed, [&](const std::uint8_t* b, std::size_t n) {
        s.bytes.append(reinterpret_cast<const char*>(b), n);
        ++s.pieces;
    });
    return s;
}

TEST(RecordData, GzipDataOfAFullScreenFrameComesOutWholeInPieces) {
    const std::string frame = pattern_bytes(960 * 544 * 4, 3);
    const std::string gz = gzip_member(frame);
    streamed s = stream(gz, true);
    ASSERT_TRUE(s.result.valid) << s.result.defect;
    EXPECT_EQ(s.result.unpacked, frame.size());
    EXPECT_EQ(s.result.members, 1u);
    EXPECT_EQ(s.bytes, frame);
    // Bounded buffers: a 2 MB frame cannot arrive in one piece.
    EXPECT_GT(s.pieces, 4u);
}

TEST(RecordData, RawDataIsTheFrameAndItsLengthNeedsNoSink) {
    // More than four input chunks and not a multiple of one, so the shorter last piece is tested
    // too.
    const std::string frame = pattern_bytes(300000, 5);
    streamed s = stream(frame, false);
    ASSERT_TRUE(s.result.valid);
    EXPECT_EQ(s.result.unpacked, frame.size());
    EXPECT_EQ(s.bytes, frame);
    EXPECT_EQ(s.result.members, 0u);

    temp_image file("xx" + frame);
    image_file image(file.path);
    EXPECT_EQ(stream_record(image, 2, frame.size(), false, {}).unpacked, frame.size());
}

TEST(RecordData, SeveralGzipMembersAreOneFrame) {
    const std::string a = pattern_bytes(5000, 1), b = pattern_bytes(7000, 2), empty;
    // The empty member in the middle gives no output yet ends properly, so it must be counted and
    // not taken for junk.
    streamed s = stream(gzip_member(a) + gzip_member(empty) + gzip_member(b), true);
    ASSERT_TRUE(s.result.valid) << s.result.defect;
    EXPECT_EQ(s.result.members, 3u);
    EXPECT_EQ(s.bytes, a + b);
}

// Each broken gzip record: what is said about it and where.
TEST(RecordData, BrokenGzipDataIsADefectAtItsOffset) {
    const std::size_t lead = 12;
    const std::string frame = pattern_bytes(20000, 9);
    const std::string gz = gzip_member(frame);
    auto with = [&](std::size_t at, char value) {
        std::string s = gz;
        s[at] = value;
        return s;
    };
    // Changing the lowest bit guarantees a byte that differs from the right one, whatever its
    // value.
    auto flip = [&](std::size_t at) { return with(at, static_cast<char>(gz[at] ^ 0x01)); };
    // A header with FHCRC set and a wrong CRC16 after the 10 fixed bytes.
    std::string header_crc = gz.substr(0, 10) + "\x12\x34" + gz.substr(10);
    header_crc[3] = 0x02;
    struct broken {
        const char* what;
        std::string data;
        std::string said;
        std::size_t at;  // record offset just after the bytes that show the defect
    };
    // zlib takes the header two bytes at a time, so a bad magic shows at 2, and a bad method or
    // flag at 4. The trailer is four bytes of CRC32 and four of size, hence size - 4 and size.
    // Junk is reported where it starts. In the bad block, 0x07 at byte 10, the first of the
    // deflate data, sets the last-block bit and the reserved type 3.
    const broken cases[] = {
        {"empty", "", "the record is empty, not a gzip file", 0},
        {"raw frame", frame.substr(0, 4000), "no gzip header (a gzip file starts with 1f 8b)", 2},
        {"second magic byte", with(1, 0x00), "no gzip header", 2},
        {"method", with(2, 7), "unknown compression method", 4},
        {"reserved flag", with(3, 0x20), "reserved flag bits", 4},
        {"header crc", header_crc, "the CRC16 of the gzip header does not match", 12},
        {"crc32", flip(gz.size() - 8), "the CRC32 in the gzip trailer does not match the data", gz.size() - 4},
        {"size", flip(gz.size() - 4), "the size in the gzip trailer does not match the data", gz.size()},
        {"cut in the trailer", gz.substr(0, gz.size() - 3), "the gzip data ends early, before its trailer",
         gz.size() - 3},
        {"cut in the data", gz.substr(0, gz.size() / 2), "the gzip data ends early", gz.size() / 2},
        {"junk after", gz + "junk!", "5 bytes after the end of the gzip data", gz.size()},
        {"zeros after", gz + std::string(3, '\0'), "3 bytes after the end of the gzip data", gz.size()},
        {"half a member after", gz + gz.substr(0, 30), "30 bytes after the end of the gzip data", gz.size()},
        {"bad block type", with(10, static_cast<char>(0x07)), "the deflate data is corrupt (invalid block type)", 11},
    };
    for (const broken& c : cases) {
        SCOPED_TRACE(c.what);
        streamed s = stream(c.data, true, lead);
        EXPECT_FALSE(s.result.valid);
        EXPECT_NE(s.result.defect.find(c.said), std::string::npos) << s.result.defect;
        // Offsets count from the file's start: a bad method, at 4 in the record, is expected at 12
        // + 4 = 16.
        EXPECT_EQ(s.result.defect_offset, lead + c.at) << s.result.defect;
    }
}

}  // namespace

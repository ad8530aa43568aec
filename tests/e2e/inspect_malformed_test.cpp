// End-to-end: hand-made malformed images, one for each defect that
// reelinspect must find. Each gives status 1, the defect on standard error
// with the offset where it lies, and the verdict; and none is extracted.
#include <gtest/gtest.h>

#include "support/e2e.h"
#include "support/inspect_fixtures.h"

namespace {

using namespace e2e;
using namespace inspect_fixtures;

// The macro must be defined when this file is compiled; the string serves both as the program to
// start and as its own first argument.
std::string reelinspect_binary() { return REELINSPECT_BINARY; }

// Takes args by value, so putting the program's path in front changes this function's copy alone.
// The run starts inside dir, so a test can name a file as plain "img" and find that same bare name
// in the messages.
run_result reelinspect(const scratch_dir& dir, std::vector<std::string> args) {
    args.insert(args.begin(), reelinspect_binary());
    run_options options;
    options.cwd = dir.path;
    return run(reelinspect_binary(), args, options);
}

// One image and what reelinspect must say about it. err is compared as a whole, so a message too
// many fails the case just as a missing one does.
struct malformed {
    const char* what;
    std::string bytes;
    std::string err;  // the whole of standard error
    // The expected end of standard output; what stands between the first line and this is not
    // compared.
    std::string verdict;
};

// Builds the closing line for a given number of defects, in the singular for one: 1 gives
// "malformed, 1 defect;" and 2 gives "malformed, 2 defects;".
std::string verdict(int defects) {
    return "verdict: malformed, " + std::to_string(defects) + (defects == 1 ? " defect" : " defects") +
           "; the console cannot play it as it stands\n";
}

TEST(InspectMalformed, EachDefectGivesItsMessageAndStatus1) {
    // 960 * 128 * 4 is 491520 bytes, the data length that the raw records below announce.
    const std::string strip = pattern_bytes(960 * 128 * 4, 4);
    // The pattern has to compress to at least 1200 bytes: the "truncated data" case keeps the
    // first 1200 of them and expects that number in the message.
    const std::string gz = gzip_member(strip);
    const std::string raw = record(strip);  // a raw record; the next starts at 8 + raw.size()
    // The 4-byte length field and 491520 data bytes make a raw record of 491524 bytes, so what
    // follows it starts at offset 491532.
    const std::string after_raw = std::to_string(8 + raw.size());
    // The same offset after a compressed record: 8 bytes of header, 4 of length field, then the
    // data. A gz of 2000 bytes would give 2012.
    const std::string after_gz = std::to_string(8 + 4 + gz.size());
    // Returns a copy of gz with one byte replaced. The length stays the same, so offsets worked
    // out from gz.size() hold for the damaged copy too. In the trailer, the byte at size - 6
    // belongs to the CRC32 and the one at size - 2 to the data size.
    auto gz_with = [&](std::size_t at, char value) {
        std::string s = gz;
        s[at] = value;
        return s;
    };
    const std::string p = "reelinspect: img: offset ";
    // Defects of the image's structure are expected at the field concerned or at the start of the
    // record; defects inside gzip data are expected just past the bytes that show them. With data
    // starting at 12, a wrong two-byte signature is reported at 14, and a wrong CRC32 4 bytes
    // before the member's end.
    const malformed cases[] = {
        {"truncated header", header(0).substr(0, 6),
         p + "0: truncated header: a header is 8 bytes, the file holds 6 bytes\n", verdict(1)},
        {"truncated length field", header(1, 1, 0) + raw + "\x01\x02",
         p + after_raw + ": truncated record: record 1 needs a 4-byte length field, only 2 bytes remain\n",
         verdict(1)},
        {"truncated data", header(1, 1, 1) + record(gz) + le32(5000) + gz.substr(0, 1200),
         p + after_gz + ": truncated record: record 1 says 5000 data bytes, only 1200 bytes remain\n", verdict(1)},
        // Data short by 1 to 4 bytes, which the length field's own 4 bytes
        // would make up for if they were counted as data.
        {"raw data 1 byte short", header(1, 1, 0) + raw + le32(static_cast<std::int32_t>(strip.size())) +
                                      strip.substr(0, strip.size() - 1),
         p + after_raw + ": truncated record: record 1 says " + std::to_string(strip.size()) + " data bytes, only " +
             std::to_string(strip.size() - 1) + " bytes remain\n",
         verdict(1)},
        {"raw data 4 bytes short", header(0, 1, 0) + le32(static_cast<std::int32_t>(strip.size())) +
                                       strip.substr(0, strip.size() - 4),
         p + "8: truncated record: record 0 says " + std::to_string(strip.size()) + " data bytes, only " +
             std::to_string(strip.size() - 4) + " bytes remain\n",
         verdict(1)},
        {"gzip data 1 byte short", header(0, 1, 1) + le32(static_cast<std::int32_t>(gz.size())) +
                                       gz.substr(0, gz.size() - 1),
         p + "8: truncated record: record 0 says " + std::to_string(gz.size()) + " data bytes, only " +
             std::to_string(gz.size() - 1) + " bytes remain\n",
         verdict(1)},
        {"gzip data 4 bytes short", header(1, 1, 1) + record(gz) + le32(static_cast<std::int32_t>(gz.size())) +
                                        gz.substr(0, gz.size() - 4),
         p + after_gz + ": truncated record: record 1 says " + std::to_string(gz.size()) + " data bytes, only " +
             std::to_string(gz.size() - 4) + " bytes remain\n",
         verdict(1)},
        {"bytes after the last record", header(0, 1, 0) + raw + "abc",
         p + after_raw + ": 3 bytes after the last record\n", verdict(1)},
        {"last_frame above the records", header(4, 1, 0) + raw + raw,
         p + "0: last_frame is 4, but the image holds 2 records (last_frame 1)\n", verdict(1)},
        {"last_frame below the records", header(0, 1, 1) + record(gz) + record(gz),
         p + "0: last_frame is 0, but the image holds 2 records (last_frame 1)\n", verdict(1)},
        {"empty image", header(0, 1, 1),
         p + "8: no record: the image ends after its header and holds no frame; last_frame 0 stands for one record "
             "as well as for none, so to the console it is an image whose frame 0 is missing\n",
         verdict(1)},
        {"negative length", header(1, 1, 0) + raw + le32(-4096) + "data",
         p + after_raw + ": negative length: record 1 says -4096 data bytes\n", verdict(1)},
        {"not gzip", header(0, 1, 1) + raw,
         p + "14: record 0 (at offset 8) is not a valid gzip file: no gzip header (a gzip file starts with 1f 8b)\n",
         verdict(1)},
        {"gzip CRC32", header(1, 1, 1) + record(gz) + record(gz_with(gz.size() - 6, static_cast<char>(gz[gz.size() - 6] ^ 0x40))),
         p + std::to_string(8 + 4 + gz.size() + 4 + gz.size() - 4) + ": record 1 (at offset " + after_gz +
             ") is not a valid gzip file: the CRC32 in the gzip trailer does not match the data\n",
         verdict(1)},
        {"gzip size", header(0, 1, 1) + record(gz_with(gz.size() - 2, static_cast<char>(gz[gz.size() - 2] ^ 0x01))),
         p + std::to_string(8 + 4 + gz.size()) +
             ": record 0 (at offset 8) is not a valid gzip file: the size in the gzip trailer does not match the "
             "data\n",
         verdict(1)},
        {"gzip header", header(0, 1, 1) + record(gz_with(2, 9)),
         p + "16: record 0 (at offset 8) is not a valid gzip file: the gzip header names an unknown compression "
             "method\n",
         verdict(1)},
        {"gzip cut short", header(0, 1, 1) + record(gz.substr(0, gz.size() - 8)),
         p + std::to_string(8 + 4 + gz.size() - 8) +
             ": record 0 (at offset 8) is not a valid gzip file: the gzip data ends early, before its trailer\n",
         verdict(1)},
        {"flag byte loop", header(0, 2, 0) + raw, p + "4: loop is 2; a flag byte must be 0 or 1\n", verdict(1)},
        {"flag byte compress", header(0, 1, 0x80) + record(gz), p + "5: compress is 128; a flag byte must be 0 or 1\n",
         verdict(1)},
        {"flag bytes nopreload and slowmode", header(0, 1, 0, 3, 255) + raw,
         p + "6: nopreload is 3; a flag byte must be 0 or 1\n" + p + "7: slowmode is 255; a flag byte must be 0 or 1\n",
         verdict(2)},
    };
    for (const malformed& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir dir;
        write_file(dir / "img", c.bytes);
        // Taken once the image is in place, and compared after both runs below, so neither may
        // add, change or remove anything.
        snapshot before = take_snapshot(dir.path);
        run_result r = reelinspect(dir, {"img"});
        EXPECT_TRUE(r.exited);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        // Guards the subtraction in the next check: with shorter output the unsigned difference
        // would wrap and substr would throw.
        ASSERT_GE(r.out.size(), c.verdict.size());
        EXPECT_EQ(r.out.substr(r.out.size() - c.verdict.size()), c.verdict) << r.out;
        // rfind with position 0 can match at the start alone, so this requires the output to begin
        // with the image's name and size.
        EXPECT_EQ(r.out.rfind("image: img, " + std::to_string(c.bytes.size()) + " bytes\n", 0), 0u) << r.out;

        // Nor is anything extracted or previewed from it.
        r = reelinspect(dir, {"img", "--extract", "out", "--preview", "p.gif"});
        // Asking for extraction changes neither the status nor the defect messages; one line
        // saying that nothing was done follows them.
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err + "reelinspect: \"img\" is malformed; nothing was extracted or previewed\n");
        EXPECT_EQ(take_snapshot(dir.path), before);
    }
}

// An image that reelpack made, damaged afterwards the way a bad copy does:
// a changed byte in the second frame's deflate data, or the end cut off.
TEST(InspectMalformed, DamageToARealImageIsFound) {
    scratch_dir dir;
    // A std::string first, not a literal: on that GCC 12 -O3 warns falsely (-Wrestrict in libstdc++).
    for (int i = 0; i < 2; ++i) make_image(dir / (std::string("f") + std::to_string(i) + ".png"), 40, 30, i);
    run_options options;
    options.cwd = dir.path;
    ASSERT_EQ(run_reelpack(dir.path, {"-lp", "f%d.png"}).status, 0);
    const std::string good = read_file(dir / "boot_animation.img");
    const image_contents parsed = parse_image(good);
    ASSERT_EQ(parsed.records.size(), 2u);
    // If the first record held 1000 bytes of data, this would be 1012.
    const std::size_t second = 8 + 4 + parsed.records[0].size();  // the second record's length field

    std::string flipped = good;
    // Skips the length field and goes halfway into the data, away from the gzip header and
    // trailer. Flipping one bit keeps every length right, so the file still splits into two whole
    // records and just the second fails to decompress.
    flipped[second + 4 + parsed.records[1].size() / 2] ^= 0x10;
    write_file(dir / "flipped.img", flipped);
    // The second record must hold more than 100 bytes, so that the cut falls inside its data and
    // leaves its length field whole.
    write_file(dir / "cut.img", good.substr(0, good.size() - 100));
    snapshot before = take_snapshot(dir.path);

    run_result r = run(reelinspect_binary(), {reelinspect_binary(), "flipped.img"}, options);
    EXPECT_EQ(r.status, 1);
    // The reason after the colon is left open, because it depends on which compressed bit the flip
    // hits.
    EXPECT_NE(r.err.find("record 1 (at offset " + std::to_string(second) + ") is not a valid gzip file: "),
              std::string::npos)
        << r.err;
    // One newline means one message: the first record, which is intact, must not be reported.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;

    r = run(reelinspect_binary(), {reelinspect_binary(), "cut.img"}, options);
    EXPECT_EQ(r.status, 1);
    // The offset is that of the record's length field, not the point where the file ends.
    EXPECT_EQ(r.err, "reelinspect: cut.img: offset " + std::to_string(second) + ": truncated record: record 1 says " +
                         std::to_string(parsed.records[1].size()) + " data bytes, only " +
                         std::to_string(parsed.records[1].size() - 100) + " bytes remain\n");
    // The record that was cut is not counted as found. The leading newline ties the match to the
    // start of a line.
    EXPECT_NE(r.out.find("\nrecords found: 1\n"), std::string::npos) << r.out;

    // The image as reelpack wrote it must pass, which shows that the failures above come from the
    // damage.
    r = run(reelinspect_binary(), {reelinspect_binary(), "boot_animation.img"}, options);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(take_snapshot(dir.path), before);
}

}  // namespace

/*
 * Checks the record reader against small temporary images whose offsets are worked out by hand.
 * The first two tests take single steps, at the start of a record, in a damaged tail and beyond
 * the end; the last walks several records and reads their data back through the offsets that the
 * visitor gets.
 */
#include "image/image_reader.h"

#include <gtest/gtest.h>

#include "console/run_failure.h"
#include "support/inspect_fixtures.h"

namespace {

using namespace inspect_fixtures;
using reelpack::image_file;
using reelpack::read_record_step;
using reelpack::record_step;

TEST(ImageReader, EachStepOfTheWalkIsToldApart) {
    // A header, one record of 3 bytes (offsets 8 to 14), then what follows
    // it at offset 15.
    const std::string start = header(1, 1, 0) + record("abc");
    struct step_case {
        const char* what;
        std::string after;
        record_step::kind_t kind;
        std::int32_t length;
        std::uint64_t remaining;
    };
    // The remaining bytes include the length field itself, so "hello" gives 4 + 5 = 9, and an
    // empty record still has 4.
    const step_case cases[] = {
        {"the end of the file", "", record_step::end, 0, 0},
        {"1 byte of a length field", "x", record_step::short_length_field, 0, 1},
        {"3 bytes of a length field", "xyz", record_step::short_length_field, 0, 3},
        {"an empty record", le32(0), record_step::record, 0, 4},
        {"a whole record", record("hello"), record_step::record, 5, 9},
        {"a record and more", record("hi") + "zz", record_step::record, 2, 8},
        {"data 1 byte short", le32(3) + "ab", record_step::short_data, 3, 6},
        {"a length past 2 GiB", le32(INT32_MAX) + "tiny", record_step::short_data, INT32_MAX, 8},
        {"a negative length", le32(-1) + "data", record_step::negative_length, -1, 8},
        {"the most negative length", le32(INT32_MIN), record_step::negative_length, INT32_MIN, 4},
    };
    for (const step_case& c : cases) {
        SCOPED_TRACE(c.what);
        temp_image file(start + c.after);
        image_file image(file.path);
        // The record before the tail must read as whole whatever follows it.
        const record_step first = read_record_step(image, 8);
        EXPECT_EQ(first.kind, record_step::record);
        EXPECT_EQ(first.length, 3);
        const record_step step = read_record_step(image, 15);
        EXPECT_EQ(step.kind, c.kind);
        // These two kinds return before a length is taken from the file, so there is none to
        // compare.
        if (c.kind != record_step::end && c.kind != record_step::short_length_field) {
            EXPECT_EQ(step.length, c.length);
        }
        EXPECT_EQ(step.remaining, c.remaining);
    }
}

TEST(ImageReader, AStepPastTheEndFindsTheEnd) {
    temp_image file(header(0, 1, 0) + record("abc"));
    image_file image(file.path);
    // Offset 15 is exactly the file's size and 1000 lies far beyond it; both must leave 0 bytes,
    // not a wrapped difference.
    EXPECT_EQ(read_record_step(image, 15).kind, record_step::end);
    EXPECT_EQ(read_record_step(image, 1000).kind, record_step::end);
}

TEST(ImageReader, WalkRecordsGivesTheDataOfEachRecord) {
    // Here image is still the fixture function; the variable declared next hides it for the rest
    // of the test.
    temp_image file(image({"one", "", "three"}, 0));
    image_file image(file.path);
    std::vector<std::string> seen;
    reelpack::walk_records(image, 3, [&](std::int64_t index, std::uint64_t offset, std::uint32_t length) {
        std::string data(length, '\0');
        image.read_at(offset, reinterpret_cast<std::uint8_t*>(data.data()), length);
        seen.push_back(std::to_string(index) + ":" + data);
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"0:one", "1:", "2:three"}));
    // The three records end at offset 8 + 7 + 4 + 9 = 28, so the fourth step finds the end and the
    // walk throws.
    EXPECT_THROW(reelpack::walk_records(image, 4, [](std::int64_t, std::uint64_t, std::uint32_t) {}), reelpack::run_failure);
}

}  // namespace

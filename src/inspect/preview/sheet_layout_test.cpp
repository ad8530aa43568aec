#include "inspect/preview/sheet_layout.h"

#include <gtest/gtest.h>

namespace {

using namespace reelinspect;

TEST(SheetLayout, AmountsAreReadAsTheListingWritesThem) {
    struct amount_case {
        const char* text;
        std::optional<std::uint64_t> value;
    };
    const amount_case cases[] = {
        // Whole amounts without a prefix are exact.
        {"400P", 400},
        {"999P", 999},
        {"1000000B", 1000000},
        {"15000", 15000},
        {"0P", 0},
        {"  256P ", 256},
        // With a prefix the listing rounds, so half a percent less.
        {"16KP", 15920},
        {"1.23KP", 1223},
        {"128MP", 127360000},
        {"256MiB", 267093278},
        {"1GiB", 1068373114},
        {"1.17737MiB", 1228389},
        {"unlimited", unlimited_resource},
        {"16EiB", unlimited_resource},
        // Anything else is no amount.
        {"", std::nullopt},
        {"P", std::nullopt},
        {"-1P", std::nullopt},
        {"16XP", std::nullopt},
        {"16KiKP", std::nullopt},
        {"lots", std::nullopt},
        {"1.2.3KP", std::nullopt},
    };
    for (const amount_case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_resource_amount(c.text), c.value);
    }
}

TEST(SheetLayout, TheListingGivesTheLimitsAndDebiansFiguresFillTheGaps) {
    const sheet_limits lowered = parse_resource_list(
        "Resource limits:\n  Width: 1KP\n  Height: 400P\n  List length: unlimited\n  Area: 1MP\n"
        "  Memory: 8MiB\n  Map: 512MiB\n  Disk: unlimited\n  File: 15000\n  Thread: 15\n  Throttle: 0\n"
        "  Time: unlimited\n");
    EXPECT_EQ(lowered.width, 995u);
    EXPECT_EQ(lowered.height, 400u);
    EXPECT_EQ(lowered.area, 995000u);
    EXPECT_EQ(lowered.memory, 8346664u);
    EXPECT_EQ(lowered.disk, unlimited_resource);
    EXPECT_EQ(lowered.listed, "Width 1KP, Height 400P, Area 1MP, Memory 8MiB, Disk unlimited");

    // Nothing readable, or only some of it: Debian 12's figures for the rest.
    const sheet_limits debian = debian_sheet_limits();
    for (const char* text : {"", "convert: unable to list\n", "Width: wide\nHeight 400P\n"}) {
        SCOPED_TRACE(text);
        const sheet_limits l = parse_resource_list(text);
        EXPECT_EQ(l.width, debian.width);
        EXPECT_EQ(l.height, debian.height);
        EXPECT_EQ(l.area, debian.area);
        EXPECT_EQ(l.memory, debian.memory);
        EXPECT_EQ(l.disk, debian.disk);
        EXPECT_EQ(l.listed, debian.listed);
    }
    const sheet_limits partly = parse_resource_list("  Height: 2KP\r\n");
    EXPECT_EQ(partly.height, 1990u);
    EXPECT_EQ(partly.width, 16000u);
    EXPECT_EQ(partly.listed, "Width 16KP, Height 2KP, Area 128MP, Memory 256MiB, Disk 1GiB");
}

TEST(SheetLayout, ThePixelBudgetFollowsWhatConvertCouldHold) {
    sheet_limits l = debian_sheet_limits();
    // 1 GiB of disk at 8 bytes a pixel, two fifths of it: ImageMagick 6.9.11
    // drew a sheet of 53 megapixels there and failed on one of 63.
    EXPECT_EQ(sheet_pixel_budget(l), 53687088u);
    EXPECT_GE(sheet_pixel_budget(l), 50000000u);
    EXPECT_LT(sheet_pixel_budget(l), 63000000u);
    // Memory counts where it holds more than the disk, as far as the Area
    // limit lets a picture stay in memory.
    l.memory = std::uint64_t{4} << 30;
    EXPECT_EQ(sheet_pixel_budget(l), 53687088u);
    l.area = 1000000000;
    EXPECT_EQ(sheet_pixel_budget(l), l.memory / 8 / 10 * 4);
    l.area = 200000000;
    EXPECT_EQ(sheet_pixel_budget(l), l.area / 10 * 4);
    l.area = unlimited_resource;
    EXPECT_EQ(sheet_pixel_budget(l), l.memory / 8 / 10 * 4);
    l.disk = unlimited_resource;
    EXPECT_EQ(sheet_pixel_budget(l), unlimited_resource);
}

TEST(SheetLayout, ATileIsTheShrunkFrameOverItsLabelInItsBorder) {
    struct tile_case {
        frame_size frame;
        std::uint64_t width, height;
    };
    const tile_case cases[] = {
        {{960, 544}, 244, 158},   // a full screen: 240x136
        {{960, 128}, 244, 54},    // the strip: 240x32
        {{100, 1000}, 124, 158},  // 14x136, no narrower than the widest label
        {{2000, 10}, 244, 24},    // 240x1.2, which may round up to 2
        {{10, 10}, 124, 32},      // small frames keep their size
        {{240, 136}, 244, 158},
        {{241, 136}, 244, 158},
        {{65535, 65535}, 140, 158},
    };
    for (const tile_case& c : cases) {
        SCOPED_TRACE(describe_size(c.frame));
        const tile_extent t = sheet_tile_bound(c.frame);
        EXPECT_EQ(t.width, c.width);
        EXPECT_EQ(t.height, c.height);
    }
}

TEST(SheetLayout, MoreColumnsOnlyWhenRowsOfFourPassTheLimits) {
    const sheet_limits debian = debian_sheet_limits();
    const tile_extent full = sheet_tile_bound({960, 544}), strip = sheet_tile_bound({960, 128});
    struct columns_case {
        const char* what;
        std::int64_t tiles;
        tile_extent tile;
        std::optional<std::int64_t> columns;
    };
    const columns_case cases[] = {
        {"one tile", 1, full, 4},
        {"32 frames", 32, full, 4},
        {"101 rows of 4 full frames are 15958 high", 404, full, 4},
        {"102 rows would be 16116", 405, full, 5},
        {"500 full frames", 500, full, 5},
        {"1000 full frames", 1000, full, 10},
        {"1180 strips in 295 rows of 4", 1180, strip, 4},
        {"1200 strips", 1200, strip, 5},
        {"2000 full frames are 77 megapixels", 2000, full, std::nullopt},
    };
    for (const columns_case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<std::int64_t> columns = sheet_columns_for(c.tiles, c.tile, debian);
        EXPECT_EQ(columns, c.columns);
        if (!columns) continue;
        const tile_extent sheet = sheet_extent(c.tiles, c.tile, *columns);
        EXPECT_LE(sheet.width, debian.width);
        EXPECT_LE(sheet.height, debian.height);
        EXPECT_LE(sheet.width * sheet.height, sheet_pixel_budget(debian));
        // The fewest columns of 4 or more that fit.
        if (*columns > 4) {
            const tile_extent fewer = sheet_extent(c.tiles, c.tile, *columns - 1);
            EXPECT_TRUE(fewer.height > debian.height || fewer.width > debian.width ||
                        fewer.width * fewer.height > sheet_pixel_budget(debian));
        }
    }
    // Where 4 tiles are already too wide, fewer columns.
    sheet_limits narrow = debian;
    narrow.width = 600;
    EXPECT_EQ(sheet_columns_for(10, full, narrow), 2);
    narrow.width = 243;
    EXPECT_EQ(sheet_columns_for(10, full, narrow), std::nullopt);
    EXPECT_EQ(most_sheet_tiles(full, narrow, 10), 0);
}

TEST(SheetLayout, TheMostFramesThatFitFitAndOneMoreDoesNot) {
    const tile_extent full = sheet_tile_bound({960, 544}), strip = sheet_tile_bound({960, 128});
    sheet_limits small = debian_sheet_limits();
    small.width = 995;
    small.height = 1293;
    sheet_limits little_disk = debian_sheet_limits();
    little_disk.memory = std::uint64_t{4} << 20;
    little_disk.disk = std::uint64_t{4} << 20;
    struct most_case {
        const char* what;
        tile_extent tile;
        sheet_limits limits;
        std::int64_t most;
    };
    const most_case cases[] = {
        {"by the area, on Debian", full, debian_sheet_limits(), 1392},
        {"4 columns of 23 rows", strip, small, 92},
        {"by memory and disk", strip, little_disk, 15},
    };
    for (const most_case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::int64_t most = most_sheet_tiles(c.tile, c.limits, 100000);
        EXPECT_EQ(most, c.most);
        EXPECT_TRUE(sheet_columns_for(most, c.tile, c.limits));
        EXPECT_FALSE(sheet_columns_for(most + 1, c.tile, c.limits));
        // Never more than the sheet has.
        EXPECT_EQ(most_sheet_tiles(c.tile, c.limits, most - 1), most - 1);
    }
}

TEST(SheetLayout, OrdinarySheetsAreDrawnWithoutAsking) {
    const tile_extent full = sheet_tile_bound({960, 544}), strip = sheet_tile_bound({960, 128});
    EXPECT_TRUE(within_ordinary_sheet(32, full));
    EXPECT_FALSE(within_ordinary_sheet(33, full));
    EXPECT_TRUE(within_ordinary_sheet(40, strip));
    // 23 rows of strips are 1242 high, 24 are 1296: higher than 8 rows of
    // full frames and the caption line, 1292.
    EXPECT_TRUE(within_ordinary_sheet(92, strip));
    EXPECT_FALSE(within_ordinary_sheet(93, strip));
    EXPECT_FALSE(within_ordinary_sheet(100, strip));
    // Small frames of --size make low tiles: 40 rows of 32 are 1280 high.
    EXPECT_TRUE(within_ordinary_sheet(160, sheet_tile_bound({10, 10})));
    EXPECT_FALSE(within_ordinary_sheet(161, sheet_tile_bound({10, 10})));
}

}  // namespace

// End-to-end: still images as cameras, phones and icon editors write them.
// A still that holds several images gives its first, with one warning; a
// photo is turned upright by its EXIF orientation; a very long, thin
// picture can be cropped; a source of any date gives an image.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>

#include "support/e2e.h"
#include "support/fixture_programs.h"

namespace {

using namespace e2e;

using calls = std::vector<std::vector<std::string>>;

constexpr std::size_t screen_bytes = 960u * 544u * 4u;

// The RGBA bytes of the pixel at x, y of a raw frame w pixels wide.
std::string pixel(const std::string& frame, int w, int x, int y) {
    return frame.substr((static_cast<std::size_t>(y) * w + x) * 4, 4);
}

// True when the pixel is within tolerance of r, g, b in each channel and
// opaque (JPEG changes colours a little).
bool near(const std::string& rgba, int r, int g, int b, int tolerance = 40) {
    auto channel = [&](int i) { return static_cast<int>(static_cast<unsigned char>(rgba[i])); };
    return std::abs(channel(0) - r) <= tolerance && std::abs(channel(1) - g) <= tolerance &&
           std::abs(channel(2) - b) <= tolerance && channel(3) == 255;
}

// The one record of the image that reelpack made in dir.
std::string only_record(const scratch_dir& dir) {
    image_contents image = parse_image(read_file(dir / "boot_animation.img"));
    EXPECT_TRUE(image.well_formed);
    if (image.records.size() != 1) throw std::runtime_error("expected one record");
    return image.records[0];
}

std::string several_images_warning(int several, int stills, const std::string& first, int images) {
    return "reelpack: warning: " + std::to_string(several) + " of " + std::to_string(stills) +
           (stills == 1 ? " still image" : " still images") + (several == 1 ? " holds" : " hold") +
           " more than one image, and only the first image of each is packed; the first is \"" + first +
           "\", with " + std::to_string(images) + " images; for an animation, give a GIF to -g or -sg\n";
}

TEST(Stills, AStillOfSeveralImagesGivesItsFirstAndOneWarning) {
    struct several_case {
        const char* what;
        std::vector<std::vector<std::string>> stills;  // convert's arguments for each still, its name last
        std::string pattern;
        std::string err;
    };
    const several_case cases[] = {
        {"a TIFF of a red and a blue page",
         {{"-size", "40x30", "xc:red", "xc:blue", "pages0.tif"}},
         "pages%d.tif",
         several_images_warning(1, 1, "pages0.tif", 2)},
        {"an icon of two sizes",
         {{"-size", "32x32", "xc:red", "(", "-size", "16x16", "xc:blue", ")", "icon0.ico"}},
         "icon%d.ico",
         several_images_warning(1, 1, "icon0.ico", 2)},
        {"an animated GIF given as a still",
         {{"-size", "40x30", "xc:red", "xc:blue", "xc:lime", "-loop", "0", "anim0.gif"}},
         "anim%d.gif",
         several_images_warning(1, 1, "anim0.gif", 3)},
        {"a series in which two of three stills hold several",
         {{"-size", "40x30", "xc:red", "s0.tif"},
          {"-size", "40x30", "xc:red", "xc:blue", "xc:lime", "xc:navy", "s1.tif"},
          {"-size", "40x30", "xc:red", "xc:lime", "s2.tif"}},
         "s%d.tif",
         several_images_warning(2, 3, "s1.tif", 4)},
        {"single pictures", {{"-size", "40x30", "xc:red", "one0.tif"}, {"-size", "40x30", "xc:red", "one1.ico"}},
         "one0.tif", ""},
    };
    for (const several_case& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir dir;
        for (const auto& still : c.stills) convert_by_hand(dir.path, still);
        snapshot before = take_snapshot(dir.path);
        run_result r = run_reelpack(dir.path, {"-sp", c.pattern, "-nocompress"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, c.err);
        image_contents image = parse_image(read_file(dir / "boot_animation.img"));
        ASSERT_TRUE(image.well_formed);
        // One record a still, each the screen's size and the first image's red.
        ASSERT_EQ(image.records.size(), c.pattern.find('%') == std::string::npos ? 1u : c.stills.size());
        for (const std::string& record : image.records) {
            ASSERT_EQ(record.size(), screen_bytes);
            for (std::size_t i = 0; i < record.size(); i += 4 * 997)
                ASSERT_TRUE(near(record.substr(i, 4), 255, 0, 0, 0)) << "pixel " << i / 4;
        }
        snapshot after = take_snapshot(dir.path);
        EXPECT_EQ(e2e::differences(before, after, e2e::compared::entries_of_before), "");
        std::vector<std::string> made = {"boot_animation.img"};
        for (std::size_t i = 0; i < image.records.size(); ++i) made.push_back("frame_" + std::to_string(i) + ".rgba");
        std::sort(made.begin(), made.end());
        EXPECT_EQ(new_entries(before, after), made);
    }
}

TEST(Stills, APhotoIsTurnedUprightByItsExifOrientation) {
    // A landscape photo, red on its left half and blue on its right, tagged
    // as turned: orientation 6 shows it turned a quarter clockwise (red on
    // top), 8 a quarter the other way (red at the bottom), 1 as it is.
    struct orientation_case {
        int orientation;
        bool portrait;
        bool red_first;  // red on top (portrait) or on the left (landscape)
    };
    const orientation_case cases[] = {{6, true, true}, {8, true, false}, {1, false, true}};
    for (const orientation_case& c : cases) {
        SCOPED_TRACE("orientation " + std::to_string(c.orientation));
        scratch_dir dir;
        convert_by_hand(dir.path, {"-size", "200x100", "xc:red", "-fill", "blue", "-draw", "rectangle 100,0 199,99",
                                   "-quality", "95", "photo0.jpg"});
        unit_test::tag_orientation(dir.path, "photo0.jpg", c.orientation);
        snapshot before = take_snapshot(dir.path);
        // Where the red half and the blue half lie in a frame w x h that
        // shows the picture upright from left to right (x0 to x1).
        auto check_halves = [&](const std::string& frame, int w, int h, int x0, int x1) {
            const int mid_x = (x0 + x1) / 2;
            const std::string first = c.portrait ? pixel(frame, w, mid_x, h / 8) : pixel(frame, w, x0 + (x1 - x0) / 8, h / 2);
            const std::string second =
                c.portrait ? pixel(frame, w, mid_x, h - 1 - h / 8) : pixel(frame, w, x1 - 1 - (x1 - x0) / 8, h / 2);
            EXPECT_TRUE(near(first, c.red_first ? 255 : 0, 0, c.red_first ? 0 : 255));
            EXPECT_TRUE(near(second, c.red_first ? 0 : 255, 0, c.red_first ? 255 : 0));
        };
        // At its own size the frame is the upright picture.
        run_result r = run_reelpack(dir.path, {"-p", "photo%d.jpg", "-nocompress"});
        ASSERT_EQ(r.status, 0) << r.err;
        std::string own = only_record(dir);
        ASSERT_EQ(own.size(), 200u * 100u * 4u);
        check_halves(own, c.portrait ? 100 : 200, c.portrait ? 200 : 100, 0, c.portrait ? 100 : 200);
        // Stretched to the screen.
        r = run_reelpack(dir.path, {"-sp", "photo%d.jpg", "-nocompress"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        std::string screen = only_record(dir);
        ASSERT_EQ(screen.size(), screen_bytes);
        check_halves(screen, 960, 544, 0, 960);
        // Fitted: a portrait of 272x544 between black bars 344 pixels wide;
        // the landscape 960x480 between bars 32 rows high.
        r = run_reelpack(dir.path, {"-sp", "photo%d.jpg", "-fit", "-nocompress"});
        ASSERT_EQ(r.status, 0) << r.err;
        std::string fit = only_record(dir);
        ASSERT_EQ(fit.size(), screen_bytes);
        if (c.portrait) {
            check_halves(fit, 960, 544, 344, 616);
            for (int x : {0, 340, 620, 959})
                for (int y : {0, 272, 543}) EXPECT_TRUE(near(pixel(fit, 960, x, y), 0, 0, 0, 0)) << x << "," << y;
        } else {
            check_halves(fit, 960, 544, 0, 960);
            for (int y : {0, 31, 512, 543}) EXPECT_TRUE(near(pixel(fit, 960, 480, y), 0, 0, 0, 0)) << y;
        }
        fs::remove(dir / "boot_animation.img");
        fs::remove(dir / "frame_0.rgba");
        EXPECT_EQ(e2e::differences(before, take_snapshot(dir.path), e2e::compared::entries_of_before), "");
    }
}

TEST(Stills, CropFillsTheFrameWithPicturesOfAnyShape) {
    struct crop_case {
        const char* type;
        std::string size;  // of the red picture
        bool gif;
    };
    const crop_case cases[] = {
        {"-sp", "1x1000", false}, {"-sp", "1000x1", false}, {"-sg", "1x1000", true},
        {"-sg", "1000x1", true},  {"-lp", "1x1000", false}, {"-lp", "1000x1", false},
        {"-sp", "20x1000", false},
    };
    for (const crop_case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.size + (c.gif ? " GIF" : ""));
        scratch_dir dir;
        const std::string source = c.gif ? "thin.gif" : "thin0.png";
        // Blue, with the middle fifth of its long side red: the part that
        // is shown is the middle one.
        const int w = std::stoi(c.size), h = std::stoi(c.size.substr(c.size.find('x') + 1));
        const std::string band = w > h ? std::to_string(w * 2 / 5) + ",0 " + std::to_string(w * 3 / 5) + "," +
                                             std::to_string(h - 1)
                                       : "0," + std::to_string(h * 2 / 5) + " " + std::to_string(w - 1) + "," +
                                             std::to_string(h * 3 / 5);
        convert_by_hand(dir.path, {"-size", c.size, "xc:blue", "-fill", "red", "-draw", "rectangle " + band, source});
        snapshot before = take_snapshot(dir.path);
        run_result r = run_reelpack(dir.path, {c.type, c.gif ? source : "thin%d.png", "-crop", "-nocompress"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        std::string frame = only_record(dir);
        ASSERT_EQ(frame.size(), c.type[1] == 's' ? screen_bytes : 960u * 128u * 4u);
        // Red to every edge: no black bar anywhere.
        for (std::size_t i = 0; i < frame.size(); i += 4)
            ASSERT_EQ(frame.substr(i, 4), std::string("\xff\x00\x00\xff", 4)) << "pixel " << i / 4;
        snapshot after = take_snapshot(dir.path);
        EXPECT_EQ(e2e::differences(before, after, e2e::compared::entries_of_before), "");
        EXPECT_EQ(new_entries(before, after), (std::vector<std::string>{"boot_animation.img", "frame_0.rgba"}));
    }
}

TEST(Stills, OnlyAPictureTooThinToCoverTheScreenIsCutFirst) {
    struct crop_case {
        const char* type;
        std::string size;
        const char* source;
        std::vector<std::string> cut;  // before the resize; empty for the ordinary way
    };
    const crop_case cases[] = {
        {"-sp", "1x1000", "p0.png", {"-gravity", "center", "-crop", "1x1+0+0", "+repage"}},
        {"-sp", "1000x1", "p0.png", {"-gravity", "center", "-crop", "2x1+0+0", "+repage"}},
        {"-sp", "30x1000", "p0.png", {"-gravity", "center", "-crop", "30x17+0+0", "+repage"}},
        {"-lp", "1000x100", "p0.png", {}},
        {"-lp", "2000x15", "p0.jpg", {"-gravity", "center", "-crop", "113x15+0+0", "+repage"}},
        {"-sp", "1000x34", "p0.gif", {}},
        {"-sp", "1000x33", "p0.gif", {"-gravity", "center", "-crop", "58x33+0+0", "+repage"}},
        {"-sp", "200x100", "p0.png", {}},
        {"-sp", "100x200", "p0.png", {}},
        // A format whose size is not read takes the ordinary way.
        {"-sp", "200x100", "p0.bmp", {}},
    };
    for (const crop_case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.size + " " + c.source);
        logged_tools f;
        convert_by_hand(f.dir.path, {"-size", c.size, "xc:red", c.source});
        std::string pattern = c.source;
        pattern.replace(1, 1, "%d");
        run_result r = f.reelpack({c.type, pattern, "-crop", "-nocompress"});
        std::vector<std::string> expected = {c.source, "-delete", "1--1", "-auto-orient"};
        expected.insert(expected.end(), c.cut.begin(), c.cut.end());
        const std::string screen = c.type[1] == 's' ? "960x544" : "960x128";
        expected.insert(expected.end(), {"-resize", screen + "^", "-background", "black", "-gravity", "center",
                                         "-extent", screen, "-depth", "8", "frame_0.rgba"});
        EXPECT_EQ(read_call_log(f.log, "convert"), calls{expected});
        EXPECT_EQ(r.status, 0) << r.err;
    }
}

// The MTIME field of a gzip member: bytes 4 to 7, little-endian.
std::uint32_t gzip_mtime(const std::string& member) {
    std::uint32_t t = 0;
    for (int i = 7; i >= 4; --i) t = t << 8 | static_cast<unsigned char>(member.at(i));
    return t;
}

TEST(Stills, ASourceOfAnyDateGivesAnImageWithTheNearestTimeGzipStores) {
    struct time_case {
        std::int64_t source;  // seconds since 1970
        std::uint32_t stored;
    };
    const time_case cases[] = {
        {0, 1}, {-86400, 1}, {5000000000LL, 4294967295u}, {4294967295LL, 4294967295u}, {1, 1},
        {1700000000, 1700000000u},
    };
    for (const time_case& c : cases) {
        SCOPED_TRACE(c.source);
        for (std::string type : {"-sp", "-sg"}) {
            SCOPED_TRACE(type);
            scratch_dir dir;
            const std::string source = type == "-sg" ? "dated.gif" : "dated0.png";
            convert_by_hand(dir.path, {"-size", "16x9", "xc:red", source});
            struct timespec times[2] = {{static_cast<time_t>(c.source), 0}, {static_cast<time_t>(c.source), 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, (dir / source).c_str(), times, 0), 0);
            struct stat info;
            ASSERT_EQ(::stat((dir / source).c_str(), &info), 0);
            ASSERT_EQ(info.st_mtim.tv_sec, c.source) << "the file system did not keep the time";
            snapshot before = take_snapshot(dir.path);
            run_result r = run_reelpack(dir.path, {type, type == "-sg" ? source : "dated%d.png"});
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err, "");
            std::string record = only_record(dir);
            EXPECT_EQ(gzip_mtime(record), c.stored);
            EXPECT_EQ(gunzip(record).size(), screen_bytes);
            // The source keeps its own time.
            ASSERT_EQ(::stat((dir / source).c_str(), &info), 0);
            EXPECT_EQ(info.st_mtim.tv_sec, c.source);
            snapshot after = take_snapshot(dir.path);
            EXPECT_EQ(e2e::differences(before, after, e2e::compared::entries_of_before), "");
            EXPECT_EQ(new_entries(before, after), std::vector<std::string>{"boot_animation.img"});
        }
    }
}

}  // namespace

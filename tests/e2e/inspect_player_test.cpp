// End-to-end: what reelinspect --player writes and what it refuses. The
// page holds the image byte for byte, in base64 parts, behind a policy
// that allows only the page's own script and style; a page is never
// written over a file, for a malformed image, under a name that does not
// end in ".html" or ".htm", or for an image larger than a page holds.
// (The page itself is tested in a browser: tests/player/.)
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "inspect/player/write_player.h"
#include "support/e2e.h"
#include "support/inspect_fixtures.h"

namespace {

using namespace e2e;
using namespace inspect_fixtures;

using words = std::vector<std::string>;

run_result reelinspect(const scratch_dir& dir, words args) {
    args.insert(args.begin(), REELINSPECT_BINARY);
    run_options options;
    options.cwd = dir.path;
    return run(REELINSPECT_BINARY, args, options);
}

std::string decode_base64(const std::string& text) {
    static const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::uint32_t bits = 0;
    int held = 0;
    for (char c : text) {
        if (c == '=') break;
        std::size_t v = digits.find(c);
        if (v == std::string::npos) throw std::runtime_error("not base64");
        bits = bits << 6 | static_cast<std::uint32_t>(v);
        held += 6;
        if (held >= 8) {
            held -= 8;
            out += static_cast<char>((bits >> held) & 0xff);
        }
    }
    return out;
}

// The image that a page holds: its parts joined, and their count.
std::string image_in_page(const std::string& page, std::size_t& parts) {
    const std::string open = "<script type=\"application/octet-stream\" class=\"image-chunk\">";
    std::string bytes;
    parts = 0;
    for (std::size_t at = page.find(open); at != std::string::npos; at = page.find(open, at)) {
        at += open.size();
        std::size_t end = page.find("</script>", at);
        if (end == std::string::npos) throw std::runtime_error("a part without its end");
        bytes += decode_base64(page.substr(at, end - at));
        ++parts;
    }
    return bytes;
}

TEST(InspectPlayer, ThePageHoldsTheImageBehindAStrictPolicy) {
    // An image of a few parts: raw frames of noise.
    std::vector<std::string> records;
    for (std::uint32_t i = 0; i < 3; ++i) records.push_back(random_bytes(i == 1 ? 960 * 128 * 4 : 960 * 544 * 4, i));
    scratch_dir dir;
    // A name with characters that markup and JSON give a meaning to.
    const std::string name = "a<b>&\"c\".img";
    write_file(dir / name, image(records, 0));
    snapshot before = take_snapshot(dir.path);
    run_result r = reelinspect(dir, {name, "--player", "Play.HTM"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("\nplayer: Play.HTM, a page that plays the image in a web browser\n"), std::string::npos)
        << r.out;
    snapshot after = take_snapshot(dir.path);
    EXPECT_EQ(e2e::differences(before, after, e2e::compared::entries_of_before), "");
    EXPECT_EQ(new_entries(before, after), std::vector<std::string>{"Play.HTM"});

    const std::string page = read_file(dir / "Play.HTM");
    const std::string bytes = read_file(dir / name);
    EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
    std::size_t parts = 0;
    EXPECT_TRUE(image_in_page(page, parts) == bytes) << "the image in the page differs from the file";
    EXPECT_EQ(parts, (bytes.size() + reelinspect::player_chunk_bytes - 1) / reelinspect::player_chunk_bytes);
    EXPECT_GT(parts, 1u);
    EXPECT_NE(page.find("{\"name\":\"a\\u003cb\\u003e\\u0026\\u0022c\\u0022.img\",\"size\":" +
                        std::to_string(bytes.size()) + ",\"chunks\":" + std::to_string(parts) + "}"),
              std::string::npos);
    // Only the page's own script and style sheet, by their hashes: the
    // placeholders are gone and nothing from elsewhere is allowed.
    EXPECT_NE(page.find("content=\"default-src 'none'; script-src 'sha256-"), std::string::npos);
    for (const char* placeholder : {"REELINSPECT-SCRIPT-HASH", "REELINSPECT-STYLE-HASH", "<!--REELINSPECT-IMAGE-->"})
        EXPECT_EQ(page.find(placeholder), std::string::npos) << placeholder;
    EXPECT_EQ(page.find("http:"), std::string::npos);
    EXPECT_EQ(page.find("https:"), std::string::npos);
    EXPECT_EQ(page.find("unsafe-"), std::string::npos);
    EXPECT_NE(page.rfind("</html>\n"), std::string::npos);
}

TEST(InspectPlayer, RefusedPagesAreNotWritten) {
    const std::string good = image({gzip_member(pattern_bytes(960 * 128 * 4, 1))}, 1);
    const std::string bad = header(3) + record(gzip_member(pattern_bytes(960 * 128 * 4, 2)));
    struct refusal {
        const char* what;
        std::string image;
        std::string page;
        bool page_exists;
        std::string error;
        bool after_report = false;
    };
    const refusal cases[] = {
        {"another ending", good, "page.txt", false,
         "reelinspect: cannot write the player page \"page.txt\": its name must end in .html or .htm\n"},
        {"nothing but the ending", good, ".html", false,
         "reelinspect: cannot write the player page \".html\": its name must end in .html or .htm\n"},
        {"an ending in the middle", good, "page.html.bak", false,
         "reelinspect: cannot write the player page \"page.html.bak\": its name must end in .html or .htm\n"},
        {"a file of that name", good, "page.html", true,
         "reelinspect: \"page.html\" already exists; reelinspect does not write over files\n"},
        {"no such directory", good, "none/page.html", false,
         "reelinspect: cannot write the player page \"none/page.html\": there is no directory \"none\"\n"},
        {"a file where the directory should be", good, "img/page.html", false,
         "reelinspect: cannot write the player page \"img/page.html\": \"img\" is not a directory\n"},
        // The name is refused before the image is read, malformed or not.
        {"a file of that name, for a malformed image", bad, "page.html", true,
         "reelinspect: \"page.html\" already exists; reelinspect does not write over files\n"},
        {"a malformed image", bad, "page.html", false,
         "reelinspect: img: offset 0: last_frame is 3, but the image holds 1 record (last_frame 0)\n"
         "reelinspect: \"img\" is malformed; no player page was written\n",
         true},
    };
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir dir;
        write_file(dir / "img", c.image);
        if (c.page_exists) write_file(dir / c.page, "mine");
        snapshot before = take_snapshot(dir.path);
        run_result r = reelinspect(dir, {"img", "--player", c.page});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.error);
        // A page that cannot be written is refused before the report: only
        // a malformed image, which the check finds, has its report printed.
        if (c.after_report)
            EXPECT_EQ(r.out.rfind("image: img, ", 0), 0u) << r.out;
        else
            EXPECT_EQ(r.out, "");
        EXPECT_EQ(take_snapshot(dir.path), before);
        // Nor is anything else written when the page cannot be.
        r = reelinspect(dir, {"img", "--player", c.page, "--extract", "frames"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(take_snapshot(dir.path), before);
    }
}

// A directory that the user may not write in is refused before the report.
// Root may write anywhere, so a root test runs reelinspect as nobody.
TEST(InspectPlayer, AnUnwritableDirectoryIsRefusedBeforeTheReport) {
    const bool as_root = ::geteuid() == 0;
    if (as_root) {
        ASSERT_TRUE(fs::exists("/usr/bin/setpriv")) << "the test needs setpriv (Debian: util-linux)";
    }
    scratch_dir dir;
    write_file(dir / "img", image({gzip_member(pattern_bytes(960 * 128 * 4, 1))}, 1));
    fs::create_directory(dir / "shut");
    const auto readable = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    const auto searchable = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
    fs::permissions(dir / "img", readable);
    fs::permissions(dir / "shut", readable | searchable);  // 0555
    fs::permissions(dir.path, readable | searchable);
    snapshot before = take_snapshot(dir.path);
    std::vector<std::string> argv = {REELINSPECT_BINARY};
    if (as_root) argv = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", REELINSPECT_BINARY};
    argv.insert(argv.end(), {"img", "--player", "shut/p.html"});
    run_options options;
    options.cwd = dir.path;
    run_result r = run(argv[0], argv, options);
    fs::permissions(dir.path, fs::perms::owner_all);
    fs::permissions(dir / "shut", fs::perms::owner_all);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "reelinspect: cannot write the player page \"shut/p.html\": cannot write in \"shut\": Permission "
              "denied\n");
    EXPECT_EQ(take_snapshot(dir.path), before);
}

// --size goes into the page, which draws frames of that byte count at it.
TEST(InspectPlayer, TheSizeOptionGoesIntoThePage) {
    scratch_dir dir;
    write_file(dir / "img", image({gzip_member(pattern_bytes(320 * 180 * 4, 1))}, 1));
    for (const bool given : {false, true}) {
        SCOPED_TRACE(given ? "--size 320x180" : "no --size");
        const std::string page = given ? "sized.html" : "plain.html";
        words args = {"img", "--player", page};
        if (given) args.insert(args.end(), {"--size", "320x180"});
        run_result r = reelinspect(dir, args);
        EXPECT_EQ(r.status, 0) << r.err;
        const std::string text = read_file(dir / page);
        const std::string info = "{\"name\":\"img\",\"size\":" + std::to_string(read_file(dir / "img").size()) +
                                 ",\"chunks\":1" + (given ? ",\"frameSize\":\"320x180\"}" : "}");
        EXPECT_NE(text.find(info), std::string::npos) << info;
    }
}

TEST(InspectPlayer, AnImageLargerThanAPageHoldsIsRefusedWithTheLimit) {
    // A well-formed image of raw frames just over the limit; its data is a
    // hole in a sparse file, which the check never reads.
    scratch_dir dir;
    const std::int64_t frame = 960 * 544 * 4;
    const std::int64_t frames = static_cast<std::int64_t>(reelinspect::player_max_image_bytes) / (frame + 4) + 1;
    {
        int fd = ::open((dir / "big.img").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0);
        const std::string head = header(static_cast<std::int32_t>(frames - 1), 1, 0);
        ASSERT_EQ(::pwrite(fd, head.data(), head.size(), 0), 8);
        for (std::int64_t i = 0; i < frames; ++i) {
            const std::string length = le32(static_cast<std::int32_t>(frame));
            ASSERT_EQ(::pwrite(fd, length.data(), 4, 8 + i * (frame + 4)), 4);
        }
        ASSERT_EQ(::ftruncate(fd, 8 + frames * (frame + 4)), 0);
        ASSERT_EQ(::close(fd), 0);
    }
    const std::uint64_t size = 8 + static_cast<std::uint64_t>(frames) * (frame + 4);
    ASSERT_GT(size, reelinspect::player_max_image_bytes);
    snapshot before = take_snapshot(dir.path);
    run_result r = reelinspect(dir, {"big.img", "--player", "p.html"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "reelinspect: \"big.img\" is " + std::to_string(size) +
                         " bytes, more than the 268435456 bytes (256 MiB) that a player page holds; the page of "
                         "any other image opens it, of any size, when it is chosen with the page's file input or "
                         "dropped on the page\n");
    EXPECT_EQ(take_snapshot(dir.path), before);
}

}  // namespace

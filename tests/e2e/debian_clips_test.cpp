// End-to-end on clips that nobody on the team made: the test data of a
// MIME-type library that Debian packages (golang-github-gabriel-vasile-
// mimetype-dev), fetched at test time with apt-get download and unpacked
// with dpkg-deb -x, nothing installed. The recorded version is tried
// first, else the current candidate; each member's sha256 decides. Each
// clip packs with -sv and -sv -fit into as many frames as ffprobe decodes.
#include <gtest/gtest.h>

#include "support/e2e.h"
#include "support/video.h"

namespace {

using namespace e2e;
using words = std::vector<std::string>;

const char* const package = "golang-github-gabriel-vasile-mimetype-dev";
const char* const recorded_version = "1.4.1+dfsg1-2";
const char* const member_dir = "usr/share/gocode/src/github.com/gabriel-vasile/mimetype/testdata/";

struct debian_clip {
    const char* name;
    const char* sha256;
    long frames;  // as ffprobe -count_frames decodes them
};

// Several codecs and containers: H.263 in 3GP, WMV2 in ASF, Sorenson in
// FLV, MPEG-4 Visual in Matroska (no frame count; its nominal rate would
// make image2 drop a third of them), H.264 in MOV and in MP4 (limited
// range tagged), Theora in Ogg, VP8 in WebM, and an animated PNG.
const debian_clip clips[] = {
    {"3gp.3gp", "9dfe29eac0055af8e524e3474d9fb262e4cb4dc057e41f6cd253b532a5f40e29", 83},
    {"asf.asf", "a0e7267e0145ef5d38dca3f5ef7b5e03587a7765b0cdccc4477e771000410624", 161},
    {"flv.flv", "0c5758be9e294ca9d5112c11e0e035a56b183213875bb17f2fe296f2f5bef7e5", 139},
    {"mkv.mkv", "6c6135a4dfdd19c5d9c55918b9501440bc0e250350c7de1a6e803b13469dbd64", 147},
    {"mov.mov", "74d473dd901d3b43e83c5ff45b0197bdfba79e0a7a50cd4954091b907fa9a7ae", 166},
    {"mp4.mp4", "1d720916a831c45454925dea707d477bdd2368bc48f3715bb5464c2707ba9859", 166},
    {"ogg.ogv", "9fd8790bf0e02ed72864eededf0dd4229403272cd3c97dd47ba7cde60d7a8771", 166},
    {"webm.webm", "6c8f8dd7317a27ec0f5870213b6763058a825e00037e874b1119b81c41a7d158", 166},
    // An animated PNG, which ImageMagick 6 reads as one frame.
    {"apng.png", "ce0905f339f44370c0fecc226ef4b422d86f06a3ec4f194e5cfb9d0b50aafb2e", 20},
};

std::string sha256_of(const fs::path& file) {
    run_options options;
    options.cwd = file.parent_path();
    run_result r = run("/usr/bin/sha256sum", {"/usr/bin/sha256sum", file.string()}, options);
    if (!r.exited || r.status != 0) return "";
    return r.out.substr(0, 64);
}

// Fetches the package into dir and unpacks it there; the member's path, or
// why it could not be had.
fs::path fetch_member(const fs::path& dir, const debian_clip& clip, std::string& why) {
    run_options options;
    options.cwd = dir;
    for (std::string which : {std::string(package) + "=" + recorded_version, std::string(package)}) {
        for (const auto& entry : fs::directory_iterator(dir)) fs::remove_all(entry.path());
        run_result got = run("/usr/bin/apt-get", {"/usr/bin/apt-get", "download", "-qq", which}, options);
        if (!got.exited || got.status != 0) {
            why += "apt-get download " + which + ": " + got.err;
            continue;
        }
        fs::path deb;
        for (const auto& entry : fs::directory_iterator(dir))
            if (entry.path().extension() == ".deb") deb = entry.path();
        run_result unpacked = run("/usr/bin/dpkg-deb", {"/usr/bin/dpkg-deb", "-x", deb.string(), "root"}, options);
        if (!unpacked.exited || unpacked.status != 0) {
            why += "dpkg-deb -x " + deb.string() + ": " + unpacked.err;
            continue;
        }
        fs::path member = dir / "root" / member_dir / clip.name;
        if (fs::exists(member) && sha256_of(member) == clip.sha256) return member;
        why += which + " holds no " + clip.name + " with the recorded sha256; ";
    }
    return {};
}

class DebianClips : public ::testing::TestWithParam<debian_clip> {};

TEST_P(DebianClips, PackWithEveryDecodedFrame) {
    const debian_clip& clip = GetParam();
    ASSERT_TRUE(fs::exists("/usr/bin/ffmpeg")) << "this test needs ffmpeg: apt-get install ffmpeg";
    ASSERT_TRUE(fs::exists("/usr/bin/apt-get") && fs::exists("/usr/bin/dpkg-deb"))
        << "this test fetches a Debian package: it needs apt-get and dpkg-deb";
    scratch_dir fetched;
    std::string why;
    fs::path member = fetch_member(fetched.path, clip, why);
    ASSERT_FALSE(member.empty()) << why << " (apt-get update may be needed)";
    EXPECT_EQ(video::decoded_frame_count(member), clip.frames);
    for (const words& flags : {words{}, words{"-fit"}}) {
        SCOPED_TRACE(flags.empty() ? "-sv" : "-sv -fit");
        scratch_dir dir;
        fs::copy_file(member, dir / clip.name);
        snapshot before = take_snapshot(dir.path);
        words args = {"-sv", clip.name, "-parallel"};
        args.insert(args.end(), flags.begin(), flags.end());
        run_result r = run_reelpack(dir.path, args);
        ASSERT_EQ(r.status, 0) << r.err;
        image_contents image = parse_image(read_file(dir / "boot_animation.img"));
        EXPECT_TRUE(image.well_formed);
        EXPECT_EQ(image.last_frame + 1, clip.frames);
        EXPECT_EQ(image.records.size(), static_cast<std::size_t>(clip.frames));
        snapshot after = take_snapshot(dir.path);
        EXPECT_EQ(e2e::differences(before, after, e2e::compared::entries_of_before), "");
        EXPECT_EQ(new_entries(before, after), words{"boot_animation.img"});
        // The last frame is the clip's last, scaled.
        if (!image.records.empty()) {
            EXPECT_EQ(gunzip(image.records.back()).size(), 960u * 544u * 4u);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Clips, DebianClips, ::testing::ValuesIn(clips), [](const auto& info) {
    std::string name = info.param.name;
    for (char& c : name)
        if (c == '.') c = '_';
    return name;
});

}  // namespace

// End-to-end on clips that nobody on the team made, from Debian packages:
// test data of libraries, documentation, demos. Each package is fetched at
// test time with apt-get download and unpacked with dpkg-deb -x, nothing
// installed. The recorded version is tried first, else the current
// candidate; each member's sha256 decides. Each clip packs with -sv and
// -sv -fit into as many frames as ffprobe decodes.
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>

#include "support/e2e.h"
#include "support/video.h"

namespace {

using namespace e2e;
using words = std::vector<std::string>;

struct debian_member {
    const char* package;
    const char* recorded_version;
    const char* dir;  // inside the package
    const char* name;
    const char* sha256;
};

struct debian_clip {
    debian_member member;
    long frames;  // as ffprobe -count_frames decodes them
};

const char* const mimetype = "golang-github-gabriel-vasile-mimetype-dev";
const char* const mimetype_version = "1.4.1+dfsg1-2";
const char* const mimetype_data = "usr/share/gocode/src/github.com/gabriel-vasile/mimetype/testdata/";

const debian_clip clips[] = {
    // The test data of a MIME-type library, in several codecs and
    // containers: H.263 in 3GP, WMV2 in ASF, Sorenson in FLV, MPEG-4 Visual
    // in Matroska (no frame count; its nominal rate would make image2 drop
    // a third of them), H.264 in MOV and in MP4 (limited range tagged),
    // Theora in Ogg, VP8 in WebM, and an animated PNG, which ImageMagick 6
    // reads as one frame.
    {{mimetype, mimetype_version, mimetype_data, "3gp.3gp",
      "9dfe29eac0055af8e524e3474d9fb262e4cb4dc057e41f6cd253b532a5f40e29"}, 83},
    {{mimetype, mimetype_version, mimetype_data, "asf.asf",
      "a0e7267e0145ef5d38dca3f5ef7b5e03587a7765b0cdccc4477e771000410624"}, 161},
    {{mimetype, mimetype_version, mimetype_data, "flv.flv",
      "0c5758be9e294ca9d5112c11e0e035a56b183213875bb17f2fe296f2f5bef7e5"}, 139},
    {{mimetype, mimetype_version, mimetype_data, "mkv.mkv",
      "6c6135a4dfdd19c5d9c55918b9501440bc0e250350c7de1a6e803b13469dbd64"}, 147},
    {{mimetype, mimetype_version, mimetype_data, "mov.mov",
      "74d473dd901d3b43e83c5ff45b0197bdfba79e0a7a50cd4954091b907fa9a7ae"}, 166},
    {{mimetype, mimetype_version, mimetype_data, "mp4.mp4",
      "1d720916a831c45454925dea707d477bdd2368bc48f3715bb5464c2707ba9859"}, 166},
    {{mimetype, mimetype_version, mimetype_data, "ogg.ogv",
      "9fd8790bf0e02ed72864eededf0dd4229403272cd3c97dd47ba7cde60d7a8771"}, 166},
    {{mimetype, mimetype_version, mimetype_data, "webm.webm",
      "6c8f8dd7317a27ec0f5870213b6763058a825e00037e874b1119b81c41a7d158"}, 166},
    {{mimetype, mimetype_version, mimetype_data, "apng.png",
      "ce0905f339f44370c0fecc226ef4b422d86f06a3ec4f194e5cfb9d0b50aafb2e"}, 20},
    // Variable rate: a phone's recording (H.264 in MP4, 1920x1080 at a
    // nominal 29.99 a second, with a gap of 0.185 s after its first frame),
    // where image2 at the nominal rate would make 46 frames of its 41.
    {{"forensics-samples-files", "1.1.4-5",
      "usr/share/forensics-samples/original-files/movie1/", "VID_20191220_170832.mp4",
      "9b0710a436413f75cc3cd1c1048aa3c4d7c28f76f51ef6a25413d0018d22ec99"}, 41},
    // Variable rate and yuv444p at once: a desktop screencast in the GNOME
    // developer documentation (Theora 4:4:4 in Ogg, 274x269, frames 0.1 to
    // 0.5 s apart), where image2 at the nominal 10 a second would make 217
    // frames of its 182.
    {{"gnome-devel-docs", "40.3-1", "usr/share/help/C/gnome-devel-demos/media/", "message-board.ogv",
      "8552af0b2d91c8f402faa027c3c109a44256f1e793dc9ddfc1fb0451321b539b"}, 182},
    // yuv444p in H.264's High 4:4:4 Predictive profile: a test resource of
    // an image library (1280x720 in MP4).
    {{"python3-imageio", "2.4.1-5", "usr/lib/python3/dist-packages/imageio/resources/images/", "cockatoo.mp4",
      "5fde35f5a288ca86e216d2dc28188ab64b4560d3021f273faefdf0de80f38aa5"}, 280},
    // Full-range MJPEG (yuvj422p) from a camera: the demo clip of a photo
    // album, an AVI that a Canon camera wrote (160x120, with sound).
    {{"kphotoalbum", "5.9.1-1", "usr/share/kphotoalbum/demo/", "movie.avi",
      "4f5fb4ee2319d3bcb9f0fb46f73cb02e5b271e204e078302e50cb30b4e36960b"}, 68},
    // Full-range MJPEG (yuvj422p) in QuickTime: an example of a multimedia
    // library for a visual programming language (256x256).
    {{"gem-doc", "1:0.94-8", "usr/share/gem/examples/data/", "anim-1.mov",
      "94a4eb6b15230523f8acbbab16ad5dd5f4c292dd79a834765a66a251901b574c"}, 91},
};

// A file that only looks like a video: named .mp4, but an MPEG-4
// Structured Audio bitstream of 131 bytes, with no moov atom, from the
// documentation of a sound synthesis compiler.
const debian_member no_moov = {"sfront", "0.99-3", "usr/share/doc/sfront/html/book/simple/sine/", "sine.mp4",
                               "b1c6fbe33da21238cf8a51762d4b6f046d37ccafa778f234ab4e5ba418bd5ecc"};

std::string sha256_of(const fs::path& file) {
    run_options options;
    options.cwd = file.parent_path();
    run_result r = run("/usr/bin/sha256sum", {"/usr/bin/sha256sum", file.string()}, options);
    if (!r.exited || r.status != 0) return "";
    return r.out.substr(0, 64);
}

// Fetches the member's package into dir and unpacks it there; the member's
// path, or why it could not be had.
fs::path fetch_member(const fs::path& dir, const debian_member& member, std::string& why) {
    run_options options;
    options.cwd = dir;
    const std::string package = member.package;
    for (std::string which : {package + "=" + member.recorded_version, package}) {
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
        fs::path found = dir / "root" / member.dir / member.name;
        if (fs::exists(found) && sha256_of(found) == member.sha256) return found;
        why += which + " holds no " + member.dir + member.name + " with the recorded sha256; ";
    }
    return {};
}

void require_tools() {
    ASSERT_TRUE(fs::exists("/usr/bin/ffmpeg")) << "this test needs ffmpeg: apt-get install ffmpeg";
    ASSERT_TRUE(fs::exists("/usr/bin/apt-get") && fs::exists("/usr/bin/dpkg-deb"))
        << "this test fetches Debian packages: it needs apt-get and dpkg-deb";
}

// Names the clip in gtest's listing instead of dumping its bytes.
void PrintTo(const debian_clip& clip, std::ostream* os) { *os << clip.member.package << ": " << clip.member.name; }

class DebianClips : public ::testing::TestWithParam<debian_clip> {};

TEST_P(DebianClips, PackWithEveryDecodedFrame) {
    const debian_clip& clip = GetParam();
    ASSERT_NO_FATAL_FAILURE(require_tools());
    const std::string name = clip.member.name;
    scratch_dir fetched;
    std::string why;
    fs::path member = fetch_member(fetched.path, clip.member, why);
    ASSERT_FALSE(member.empty()) << why << " (apt-get update may be needed)";
    EXPECT_EQ(video::decoded_frame_count(member), clip.frames);
    for (const words& flags : {words{}, words{"-fit"}}) {
        SCOPED_TRACE(flags.empty() ? "-sv" : "-sv -fit");
        scratch_dir dir;
        fs::copy_file(member, dir / name);
        snapshot before = take_snapshot(dir.path);
        words args = {"-sv", name, "-parallel"};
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
    std::string name = info.param.member.name;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
});

// The file that only looks like a video is refused before anything is
// written, and the directory stays as it was.
TEST(DebianClipsRefused, ANameThatLooksLikeAVideoIsNotEnough) {
    ASSERT_NO_FATAL_FAILURE(require_tools());
    const std::string name = no_moov.name;
    scratch_dir fetched;
    std::string why;
    fs::path member = fetch_member(fetched.path, no_moov, why);
    ASSERT_FALSE(member.empty()) << why << " (apt-get update may be needed)";
    scratch_dir dir;
    fs::copy_file(member, dir / name);
    write_file(dir / "boot_animation.img", "an earlier image");
    snapshot before = take_snapshot(dir.path);
    run_result r = run_reelpack(dir.path, {"-sv", name});
    EXPECT_EQ(r.status, 1);
    const std::string refusal = "reelpack: ffprobe cannot read \"" + name + "\" as a video (exit status 1)";
    EXPECT_NE(r.err.find(refusal), std::string::npos) << r.err;
    // ffprobe's own reason, passed on: it was refused for the missing index.
    EXPECT_NE(r.err.find("moov atom not found"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "extracting...\n");
    EXPECT_EQ(e2e::differences(before, take_snapshot(dir.path)), "");
}

}  // namespace

#include "inspect/frame_png.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "console/run_failure.h"
#include "support/inspect_fixtures.h"

namespace {

namespace fs = std::filesystem;
using namespace inspect_fixtures;
using namespace reelinspect;

// A directory holding a fake convert that copies its standard input into
// received, first on PATH while the object lives.
struct copying_convert {
    unit_test::scratch_dir scratch;
    fs::path dir = scratch.path;
    fs::path received;
    std::string old_path;
    copying_convert() {
        received = dir / "received";
        std::ofstream{received};
        std::ofstream(dir / "convert") << "#!/bin/sh\nexec cat >> '" << received.string() << "'\n";
        fs::permissions(dir / "convert", fs::perms::owner_all);
        const char* path = std::getenv("PATH");
        old_path = path ? path : "";
        ::setenv("PATH", (dir.string() + ":" + old_path).c_str(), 1);
    }
    ~copying_convert() { ::setenv("PATH", old_path.c_str(), 1); }
};

// A frame that unpacks to more than the check found (the file changed
// meanwhile) is a failure, and it is not unpacked past the frame's size,
// however much more it holds.
TEST(FramePng, AFrameLargerThanItsGeometryIsUnpackedNoFurther) {
    const frame_geometry strip{lower_strip, 4, false};
    const std::string larger = pattern_bytes(4 * strip.byte_count(), 5);
    for (bool compressed : {false, true}) {
        SCOPED_TRACE(compressed ? "gzip" : "raw");
        copying_convert fake;
        temp_image file(image({compressed ? gzip_member(larger) : larger}, compressed ? 1 : 0));
        reelpack::image_file image(file.path);
        std::uint32_t stored = static_cast<std::uint32_t>(image.size() - 12);
        int out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        ASSERT_GE(out, 0);
        try {
            convert_frame(image, frame_location{0, 12, stored, compressed}, strip, {}, "PNG32:-", out);
            ADD_FAILURE() << "convert_frame succeeded";
        } catch (const reelpack::run_failure& failure) {
            EXPECT_NE(std::string(failure.what()).find("changed while it was read (frame 0)"), std::string::npos)
                << failure.what();
        }
        ::close(out);
        EXPECT_LE(fs::file_size(fake.received), strip.byte_count());
    }
}

}  // namespace

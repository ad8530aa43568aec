// Fuzzes the in-process readers of still images' headers over arbitrary
// bytes: the count of images (GIF, ICO and CUR, TIFF) and the picture size
// (PNG, GIF, JPEG with its EXIF orientation). They must never read out of
// bounds, allocate without bound, hang or crash, never throw, and give
// only counts from 1 to what the file can hold and sizes without a side of 0.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "sources/picture_size.h"
#include "sources/still_image_count.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    int fd = ::memfd_create("still", MFD_CLOEXEC);
    if (fd < 0) return 0;
    if (size > 0 && ::write(fd, data, size) != static_cast<ssize_t>(size)) {
        ::close(fd);
        return 0;
    }
    const std::string name = "/proc/self/fd/" + std::to_string(fd);
    const std::int64_t images = reelpack::still_image_count(name);
    // Every image counted takes at least a byte of the file.
    if (images < 1 || (images > 1 && static_cast<std::uint64_t>(images) > size)) std::abort();
    if (auto picture = reelpack::read_picture_size(name))
        if (picture->width == 0 || picture->height == 0) std::abort();
    ::close(fd);
    return 0;
}

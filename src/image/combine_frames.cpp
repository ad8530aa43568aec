#include "image/combine_frames.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "image/image_format.h"
#include "run/frame_file.h"
#include "run/frame_name.h"
#include "run/interrupt.h"
#include "run/messages.h"

namespace reelpack {

namespace {

const std::string image_name = image_file_name;

std::string errno_text() { return std::strerror(errno); }

// A file descriptor that is closed when it goes out of scope; the final
// close of the image is made by hand so that its result is checked.
struct open_file {
    int fd = -1;
    explicit open_file(int f) : fd(f) {}
    open_file(const open_file&) = delete;
    open_file& operator=(const open_file&) = delete;
    ~open_file() {
        if (fd >= 0) ::close(fd);
    }
};

void write_all(int fd, const std::uint8_t* data, std::size_t size, const std::string& target) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) {
                throw_if_interrupted();
                continue;
            }
            throw run_failure("cannot write " + target + ": " + errno_text());
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

// Copies length bytes from in (at its start) to the end of out. Uses the
// kernel's copy where it can and a read/write loop where it cannot, so that
// memory stays the same whatever the size. Returns the bytes copied.
std::int64_t copy_bytes(int in, int out, std::int64_t length, const std::string& source,
                        const std::string& target) {
    std::int64_t copied = 0;
    bool kernel_copy = true;
    while (kernel_copy && copied < length) {
        throw_if_interrupted();
        std::size_t chunk = static_cast<std::size_t>(std::min<std::int64_t>(length - copied, 1 << 30));
        ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, chunk, 0);
        if (n > 0) {
            copied += n;
        } else if (n == 0) {
            return copied;  // the file is shorter than it was
        } else if (errno == EINTR) {
            continue;
        } else if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP ||
                   errno == EPERM || errno == ETXTBSY) {
            kernel_copy = false;  // nothing was copied by the failed call
        } else if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) {
            throw run_failure("cannot write " + target + ": " + errno_text());
        } else {
            throw run_failure("cannot copy " + source + " into " + target + ": " + errno_text());
        }
    }
    std::vector<std::uint8_t> buffer(128 * 1024);
    while (copied < length) {
        throw_if_interrupted();
        ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            throw run_failure("cannot read " + source + ": " + errno_text());
        }
        if (n == 0) break;
        write_all(out, buffer.data(), static_cast<std::size_t>(n), target);
        copied += n;
    }
    return copied;
}

// Appends one record: the length, then the record file's bytes.
void append_record(int image_fd, const std::string& record, const std::string& temp_name) {
    int fd = ::open(record.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) throw run_failure("cannot open " + record + ": " + errno_text());
    open_file in(fd);
    struct stat info;
    if (::fstat(fd, &info) != 0) throw run_failure("cannot read " + record + ": " + errno_text());
    if (!S_ISREG(info.st_mode)) throw run_failure(record + " is not a regular file");
    std::int64_t length = info.st_size;
    if (length > max_record_length)
        throw run_failure(record + " is " + std::to_string(length) +
                          " bytes long; a record holds at most 2147483647 bytes");
    std::uint8_t field[record_length_size];
    put_le32(field, static_cast<std::int32_t>(length));
    write_all(image_fd, field, sizeof field, temp_name);
    std::int64_t copied = copy_bytes(fd, image_fd, length, record, temp_name);
    struct stat after;
    if (copied != length || ::fstat(fd, &after) != 0 || after.st_size != length)
        throw run_failure(record + " changed its size while it was being packed");
}

}  // namespace

void combine_frames(const run_settings& settings, created_files& files) {
    print_line("creating output file [" + image_name + "]");

    std::string temp_name = "." + image_name + ".XXXXXX";
    int fd = ::mkostemp(temp_name.data(), O_CLOEXEC);
    if (fd < 0) throw run_failure("cannot create a temporary file beside " + image_name + ": " + errno_text());
    note_created(files, temp_name);
    open_file image(fd);
    // mkstemp makes the file private; the image gets the usual mode.
    mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(fd, 0666 & ~mask) != 0) throw run_failure("cannot set the mode of " + temp_name + ": " + errno_text());

    image_header header;
    header.last_frame = 0;
    header.loop = settings.loop;
    header.compress = settings.compress;
    header.nopreload = settings.nopreload;
    header.slowmode = settings.slowmode;
    auto header_bytes = encode_image_header(header);
    write_all(fd, header_bytes.data(), header_bytes.size(), temp_name);
    print_line("combining [" + image_name + "]...");

    std::string pattern = settings.mode == 0 ? settings.pattern : std::string(raw_frame_pattern);
    std::string suffix = settings.compress ? compressed_suffix : "";
    std::vector<std::string> packed;
    std::int32_t count = walk_frames(pattern, suffix, [&](std::int32_t, const std::string& record) {
        print_line("adding " + record);
        try {
            if (is_the_image_file(record))
                throw run_failure(record + " is " + image_name + " itself, which the run replaces");
            append_record(fd, record, temp_name);
        } catch (const run_failure&) {
            keep_failed_input(files, record);  // the record being packed is kept
            throw;
        }
        packed.push_back(record);
    });
    if (count == 0) throw run_failure("no frames to pack: " + form_frame_name(pattern, 0, suffix) + " does not exist");

    std::uint8_t field[4];
    put_le32(field, count - 1);
    if (::pwrite(fd, field, sizeof field, last_frame_offset) != static_cast<ssize_t>(sizeof field))
        throw run_failure("cannot write " + temp_name + ": " + errno_text());
    image.fd = -1;
    if (::close(fd) != 0) throw run_failure("cannot write " + temp_name + ": " + errno_text());
    // The transcript so far must reach its reader before the image is final.
    flush_output();
    throw_if_interrupted();
    if (::rename(temp_name.c_str(), image_name.c_str()) != 0)
        throw run_failure("cannot rename " + temp_name + " to " + image_name + ": " + errno_text());
    // The compressed records are removed only now that the image holds them.
    // Whatever else the run made is final now: raw frames of a "-nocompress"
    // run stay where they are.
    if (settings.compress)
        for (const std::string& record : packed) ::unlink(record.c_str());
    files.names.clear();
    print_line("...done [" + image_name + "]");
}

}  // namespace reelpack

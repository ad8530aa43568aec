// An image opened for reading, with reads that never go past the end that
// the file had when it was opened. Every length in the file is checked
// against that size before anything is read or allocated for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace reelinspect {

class image_file {
public:
    // Opens name without blocking (a FIFO never waits for a writer) and
    // takes its size. Throws reelpack::run_failure unless it is a readable
    // regular file.
    explicit image_file(const std::string& name);
    ~image_file();
    image_file(const image_file&) = delete;
    image_file& operator=(const image_file&) = delete;

    const std::string& name() const { return name_; }
    std::uint64_t size() const { return size_; }

    // Bytes from offset to the end of the file (0 past the end).
    std::uint64_t remaining(std::uint64_t offset) const { return offset < size_ ? size_ - offset : 0; }

    // Reads exactly count bytes at offset into out. The range must lie within
    // size(); throws run_failure when it does not, when a read fails, or when
    // the file has become shorter since it was opened.
    void read_at(std::uint64_t offset, std::uint8_t* out, std::size_t count) const;

private:
    std::string name_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

}  // namespace reelinspect

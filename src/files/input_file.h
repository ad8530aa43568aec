// A regular file opened for reading, with reads that never go past the end
// that the file had when it was opened.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace reelpack {

class input_file {
public:
    // Opens name without blocking (a FIFO never waits for a writer) and
    // takes its size. Throws run_failure unless it is a readable regular
    // file; what names the file in that message, beside "not", is what.
    explicit input_file(const std::string& name, const char* what = "a regular file");
    ~input_file();
    input_file(const input_file&) = delete;
    input_file& operator=(const input_file&) = delete;

    const std::string& name() const { return name_; }
    std::uint64_t size() const { return size_; }
    // The size the file has now (it may have changed since it was opened).
    std::uint64_t current_size() const;

    // Bytes from offset to the end of the file (0 past the end).
    std::uint64_t remaining(std::uint64_t offset) const { return offset < size_ ? size_ - offset : 0; }

    // Reads exactly count bytes at offset into out. The range must lie within
    // size(); throws run_failure when it does not, when a read fails, or when
    // the file has become shorter since it was opened.
    void read_at(std::uint64_t offset, std::uint8_t* out, std::size_t count) const;

    // The platform's descriptor, for the copy of a range.
    int descriptor() const { return fd_; }

private:
    std::string name_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

}  // namespace reelpack

/*
 * Streams one record of an image to a sink piece by piece and reports what it found. Raw data is
 * copied through in chunks; gzip data goes through a loop that refills the input, inflates into a
 * fixed buffer, hands the output on and then judges zlib's status. A fault in the record's data
 * comes back in the result with its file offset, while trouble such as zlib lacking memory is
 * thrown. Both paths look for an interruption on each turn of their loops.
 */
#include "inspect/record_data.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "console/run_failure.h"
#include "files/interruption.h"

namespace reelinspect {

namespace {

constexpr std::size_t input_chunk = 64 * 1024;
// Both chunk sizes must fit zlib's uInt counters, since they are cast to that type for avail_in
// and avail_out.
constexpr std::size_t output_chunk = 128 * 1024;

// zlib's messages, said in terms of the gzip file.
std::string explain_zlib_error(const char* message) {
    // zlib may leave its message null, and a std::string must not be built from a null pointer.
    // The comparisons need zlib's exact wording; a text that matches none of them is passed on in
    // parentheses by the last line.
    std::string m = message ? message : "";
    if (m == "incorrect header check") return "no gzip header (a gzip file starts with 1f 8b)";
    if (m == "unknown compression method") return "the gzip header names an unknown compression method";
    if (m == "unknown header flags set") return "the gzip header sets reserved flag bits";
    if (m == "header crc mismatch") return "the CRC16 of the gzip header does not match";
    if (m == "incorrect data check") return "the CRC32 in the gzip trailer does not match the data";
    if (m == "incorrect length check") return "the size in the gzip trailer does not match the data";
    if (m.empty()) return "the deflate data is corrupt";
    return "the deflate data is corrupt (" + m + ")";
}

// Ties zlib's state to a scope, so that each return, and a sink that throws, still releases it.
// The empty braces on stream matter: inflateInit2 reads the allocator fields, and null there
// selects zlib's own. Copying is barred because two copies would end the same state twice.
struct inflater {
    z_stream stream{};
    inflater() {
        // 16 + MAX_WBITS: a gzip wrapper, whose header, CRC32 and size zlib checks.
        if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) throw reelpack::run_failure("cannot start zlib");
    }
    ~inflater() { inflateEnd(&stream); }
    inflater(const inflater&) = delete;
    inflater& operator=(const inflater&) = delete;
};

record_data stream_raw(const reelpack::image_file& file, std::uint64_t offset, std::uint64_t length, const frame_sink& sink) {
    record_data result;
    // Without a sink there is nothing to check in raw data, so the length is the answer and the
    // file is not read.
    if (!sink) {
        result.unpacked = length;
        return result;
    }
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(length, input_chunk)));
    std::uint64_t done = 0;
    while (done < length) {
        reelpack::throw_if_interrupted();
        // The last piece is cut to what remains: 100000 bytes go out as 65536 and then 34464.
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(length - done, buffer.size()));
        file.read_at(offset + done, buffer.data(), n);
        sink(buffer.data(), n);
        done += n;
    }
    result.unpacked = length;
    return result;
}

record_data stream_gzip(const reelpack::image_file& file, std::uint64_t offset, std::uint64_t length, const frame_sink& sink) {
    record_data result;
    // Keeps the unpacked and members counts gathered so far, and turns an offset within the record
    // into one within the file.
    auto fail = [&](std::uint64_t at, std::string text) {
        result.valid = false;
        result.defect = std::move(text);
        result.defect_offset = offset + at;
        return result;
    };
    if (length == 0) return fail(0, "the record is empty, not a gzip file");

    inflater z;
    std::vector<std::uint8_t> in(static_cast<std::size_t>(std::min<std::uint64_t>(length, input_chunk)));
    std::vector<std::uint8_t> out(output_chunk);
    std::uint64_t read = 0;          // record bytes handed to zlib so far
    std::uint64_t member_start = 0;  // where the current member began
    std::uint64_t member_out = 0;    // bytes the current member gave
    bool in_member = true;
    bool output_full = false;  // the last call filled the output; more may wait
    z.stream.avail_in = 0;
    for (;;) {
        reelpack::throw_if_interrupted();
        // Refills only once zlib has used up the buffer, because next_in still points into it
        // until then.
        if (z.stream.avail_in == 0 && read < length) {
            std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(length - read, in.size()));
            file.read_at(offset + read, in.data(), n);
            read += n;
            z.stream.next_in = in.data();
            z.stream.avail_in = static_cast<uInt>(n);
        }
        std::uint64_t used = read - z.stream.avail_in;  // record bytes zlib has consumed
        if (!in_member) {
            // The only successful way out: a member has just ended and no byte of the record is
            // left. Otherwise what follows is taken for another member, and the count of its
            // output starts again from zero.
            if (used == length) return result;
            in_member = true;
            member_start = used;
            member_out = 0;
        }
        // zlib can hold back output after taking the last input byte, so a full output buffer
        // earns one more call. If that call gives nothing, output_full becomes false and the next
        // turn ends here.
        if (z.stream.avail_in == 0 && !output_full) {
            // Everything is read and the member is not finished.
            if (result.members > 0 && member_out == 0)
                return fail(member_start, std::to_string(length - member_start) +
                                              " bytes after the end of the gzip data");
            return fail(length, "the gzip data ends early, before its trailer");
        }
        z.stream.next_out = out.data();
        z.stream.avail_out = static_cast<uInt>(out.size());
        std::uint64_t used_before = used;
        int status = inflate(&z.stream, Z_NO_FLUSH);
        std::size_t produced = out.size() - z.stream.avail_out;
        output_full = z.stream.avail_out == 0;
        if (produced > 0) {
            // The sink gets these bytes before the member's trailer has been checked, so it may
            // already hold data of a record that is then found to be broken.
            if (sink) sink(out.data(), produced);
            result.unpacked += produced;
            member_out += produced;
        }
        used = read - z.stream.avail_in;
        if (status == Z_STREAM_END) {
            ++result.members;
            in_member = false;
            // The reset leaves next_in and avail_in alone, so input already read beyond this
            // member's end is used for the next one.
            if (inflateReset(&z.stream) != Z_OK) throw reelpack::run_failure("cannot restart zlib");
            continue;
        }
        if (status == Z_OK) continue;
        // No progress: either the input ran out (handled above on the next
        // turn) or zlib is stuck, which a loop must not wait on.
        if (status == Z_BUF_ERROR && (z.stream.avail_in == 0 || produced > 0 || used != used_before)) continue;
        // A second member that fails before it gives a byte is no member:
        // it is junk after the gzip data.
        if (result.members > 0 && member_out == 0 && status == Z_DATA_ERROR)
            return fail(member_start, std::to_string(length - member_start) + " bytes after the end of the gzip data");
        // Thrown rather than returned as a defect, since lack of memory says nothing about the
        // record.
        if (status == Z_MEM_ERROR) throw reelpack::run_failure("zlib ran out of memory");
        // used counts the bytes zlib has taken, so the offset lies just after those that showed
        // the fault, not at the first wrong one.
        return fail(used, explain_zlib_error(z.stream.msg));
    }
}

}  // namespace

record_data stream_record(const reelpack::image_file& file, std::uint64_t offset, std::uint64_t length, bool compressed,
                          const frame_sink& sink) {
    return compressed ? stream_gzip(file, offset, length, sink) : stream_raw(file, offset, length, sink);
}

}  // namespace reelinspect

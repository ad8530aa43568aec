/*
 * Streams one frame's unpacked bytes into a convert process and decides afterwards whether the
 * picture counts. convert_frame starts the program with the arguments built here, feeds it piece
 * by piece while counting, then collects its outcome. The checks after that go by cause: a changed
 * image file, then convert's own failure, then input it left unread.
 */
#include "inspect/frame_png.h"

#include "console/quoted_text.h"
#include "console/run_failure.h"
#include "inspect/record_data.h"
#include "process/piped_program.h"
#include "tools/start_tool.h"

namespace reelinspect {

using reelpack::run_failure;

std::vector<std::string> frame_converter_args(const frame_geometry& geometry,
                                              const std::vector<std::string>& operations,
                                              const std::string& output) {
    // Raw RGBA has no header, so size and depth must stand before rgba:- to tell convert the
    // layout; a full screen at 4 bytes a pixel gives -size 960x544 -depth 8.
    std::vector<std::string> args = {"-size", describe_size(geometry.size), "-depth",
                                     std::to_string(geometry.sample_depth()), "rgba:-"};
    args.insert(args.end(), operations.begin(), operations.end());
    args.push_back(output);
    return args;
}

std::string exact_png_output(const frame_geometry& geometry) {
    return geometry.bytes_per_pixel == 8 ? "PNG64:-" : "PNG32:-";
}

void convert_frame(const reelpack::image_file& file, const frame_location& frame, const frame_geometry& geometry,
                   const std::vector<std::string>& operations, const std::string& output, int output_fd) {
    const std::string which = "frame " + std::to_string(frame.index);
    reelpack::piped_program converter(reelpack::tool_command(converter_program), frame_converter_args(geometry, operations, output), output_fd);
    const std::string changed = reelpack::quoted(file.name()) + " changed while it was read (" + which + ")";
    bool reading = true;
    std::uint64_t streamed = 0;
    record_data data = stream_record(file, frame.data_offset, frame.stored, frame.compressed,
                                     [&](const std::uint8_t* bytes, std::size_t count) {
                                         // More than the frame the check found: stop unpacking.
                                         streamed += count;
                                         // Tested before the write, so the piece that crosses the
                                         // limit is not passed on: for a 960x128 strip at 4 bytes
                                         // a pixel, convert gets at most 491520 bytes.
                                         if (streamed > geometry.byte_count()) throw run_failure(changed);
                                         // Once convert stops reading, the record is still
                                         // unpacked without being written, because the test below
                                         // needs its full size and validity.
                                         if (reading) reading = converter.write(bytes, count);
                                     });
    reelpack::program_outcome outcome = converter.finish();
    // Comes before convert's outcome: a frame cut short can make convert fail too, and the message
    // should name the file as the cause.
    if (!data.valid || data.unpacked != geometry.byte_count())
        throw run_failure(changed);
    if (!reelpack::succeeded(outcome))
        throw run_failure(std::string(converter_program) + " failed on " + which + ": " +
                          reelpack::describe_outcome(outcome));
    if (!reading) throw run_failure(std::string(converter_program) + " stopped reading " + which + " before its end");
}

}  // namespace reelinspect

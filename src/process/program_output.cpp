#include "process/program_output.h"

namespace reelpack {

namespace {

// Closes the reading end on every way out.
struct pipe_end {
    int descriptor = -1;
    ~pipe_end() { close_pipe(descriptor); }
};

}  // namespace

program_outcome run_reading_output(const program_command& command, const std::vector<std::string>& args,
                                   std::chrono::milliseconds period, const std::function<void(const std::string&)>& take,
                                   const std::function<void()>& tick) {
    program_io io;
    io.in = program_io::input::null;
    io.output_pipe = true;
    started_program started = start_program(command, args, io);
    pipe_end output{started.output};
    bool open = true;
    auto read_some = [&] {
        if (!open) return;
        std::string text;
        open = read_from_pipe(output.descriptor, text, command.name);
        if (!text.empty()) take(text);
    };
    program_outcome outcome = wait_program_ticking(started.child, period, [&] {
        read_some();
        if (tick) tick();
    });
    // The child has ended: what it wrote last is in the pipe. A program
    // that it started and left running may hold the pipe open, so the
    // reading stops at what is there now.
    read_some();
    return outcome;
}

std::string first_output_line(const program_command& command, const std::vector<std::string>& args) noexcept {
    std::string output;
    try {
        run_reading_output(command, args, std::chrono::milliseconds(50), [&output](const std::string& text) {
            if (output.size() < 4096) output += text;
        });
    } catch (...) {
        return "";
    }
    std::size_t end = output.find_first_of("\r\n");
    return end == std::string::npos ? output : output.substr(0, end);
}

}  // namespace reelpack

// reelpack's start on Windows with Explorer's habits. A double-click, or
// files dropped on reelpack.exe, start it in a console made for it alone,
// which closes as soon as it ends: one dropped file is packed, and the
// window waits for Enter, so that what reelpack said can be read. Started
// from a shell or a script, reelpack shares their console and runs the
// command line as it stands.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli/dropped_file.h"
#include "console/exit_status.h"
#include "console/messages.h"
#include "console/terminal.h"
#include "files/startup.h"
#include "files/win32_text.h"

namespace reelpack {

namespace {

// The test hook for what the system cannot tell: REELPACK_TEST_CONSOLE=own
// or shared. It is read only where GetConsoleProcessList fails or gives 0
// (no console, or wine 8, which gives 0 for every console), so that on a
// Windows that can tell, it changes nothing.
bool test_hook_says_own() {
    const char* hook = std::getenv("REELPACK_TEST_CONSOLE");
    return hook != nullptr && std::strcmp(hook, "own") == 0;
}

// True when the console was made for reelpack alone: its only process is
// ours. A console that a shell or a script shares holds theirs too. When
// the system cannot say, the console counts as shared, and the command
// line runs as it stands.
bool console_of_our_own() {
    DWORD processes[4];
    DWORD count = GetConsoleProcessList(processes, 4);
    if (count == 1) return true;
    if (count >= 2) return false;
    return test_hook_says_own();
}

// Waits until Enter is pressed, or the input ends.
void wait_for_enter() {
    std::fflush(stdout);
    static const char prompt[] = "Press Enter to close this window.";
    write_text(stderr, prompt, sizeof prompt - 1);
    std::fflush(stderr);
    for (int c = std::fgetc(stdin); c != EOF && c != '\n'; c = std::fgetc(stdin)) {
    }
}

int run_dropped(const dropped_run& drop, wchar_t* program, tool_main run) {
    if (!drop.folder.empty() && !SetCurrentDirectoryW(win32::widen(drop.folder).c_str())) {
        report_error("cannot work in " + quoted(drop.folder) + ": " + win32::last_error_text());
        return exit_failure;
    }
    std::vector<std::wstring> words;
    for (const std::string& word : drop.words) words.push_back(win32::widen(word));
    std::vector<wchar_t*> argv{program};
    for (std::wstring& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    int status = run_with_utf8_arguments(static_cast<int>(argv.size() - 1), argv.data(), run);
    if (status == exit_image_written) {
        print_line("the image is " + quoted(drop.image));
        std::fflush(stdout);
    }
    return status;
}

}  // namespace

int run_with_explorer_habits(int argc, wchar_t** argv, tool_main run) {
    if (!console_of_our_own()) return run_with_utf8_arguments(argc, argv, run);
    // Bytes, as in every run (run_with_utf8_arguments sets the same), for
    // what is said before the run or instead of it.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i) words.push_back(win32::narrow(argv[i]));
    const dropped_run drop = run_for_drop(words);
    int status = exit_failure;
    if (!drop.dropped) {
        status = run_with_utf8_arguments(argc, argv, run);
    } else if (!drop.refusal.empty()) {
        report_error(drop.refusal);
        status = exit_usage;
    } else {
        status = run_dropped(drop, argv[0], run);
    }
    wait_for_enter();
    return status;
}

}  // namespace reelpack

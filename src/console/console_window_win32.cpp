#include "console/console_window.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/terminal.h"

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

}  // namespace

bool console_window_of_our_own() {
    DWORD processes[4];
    DWORD count = GetConsoleProcessList(processes, 4);
    if (count == 1) return true;
    if (count >= 2) return false;
    return test_hook_says_own();
}

void wait_for_enter() {
    std::fflush(stdout);
    static const char prompt[] = "Press Enter to close this window.";
    write_text(stderr, prompt, sizeof prompt - 1);
    std::fflush(stderr);
    for (int c = std::fgetc(stdin); c != EOF && c != '\n'; c = std::fgetc(stdin)) {
    }
}

}  // namespace reelpack

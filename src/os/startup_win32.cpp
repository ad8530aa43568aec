// The start of a tool on Windows.
#include <fcntl.h>
#include <io.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "os/startup.h"
#include "os/win32_text.h"

namespace reelpack {

int run_with_utf8_arguments(int argc, wchar_t** argv, tool_main run) {
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) arguments.push_back(win32::narrow(argv[i]));
    std::vector<char*> pointers;
    for (std::string& a : arguments) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    // Our own output is bytes too: no "\r" before each "\n", and no stop at
    // a 0x1A in anything read from standard input.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    return run(argc, pointers.data());
}
}  // namespace reelpack

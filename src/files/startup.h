// The start of a tool on Windows, where the entry point is wmain: the wide
// command line becomes the UTF-8 arguments that the rest of the code takes,
// and the standard streams are put in binary mode. POSIX systems start the
// tools by main and need none of it.
#pragma once

namespace reelpack {

using tool_main = int (*)(int argc, char** argv);

// Converts argv to UTF-8, sets up the standard streams and calls run.
int run_with_utf8_arguments(int argc, wchar_t** argv, tool_main run);

// As run_with_utf8_arguments, for reelpack, with Explorer's habits: in a
// console made for reelpack alone (a double-click, or files dropped on the
// .exe), one dropped file is packed in its own folder (cli/dropped_file.h),
// and the window waits for Enter before it closes, so that what was said
// can be read. In a console shared with a shell or a script, the command
// line runs exactly as it stands.
int run_with_explorer_habits(int argc, wchar_t** argv, tool_main run);

}  // namespace reelpack

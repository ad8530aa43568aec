/*
 * Turns the argument list into options and a verdict in one pass from left to right, and holds the
 * usage text. Each argument is looked up as an option word, and what is no option becomes the
 * image name. The first mistake, or the first request for help or the version, ends the parse at
 * once. Rules that concern several arguments together are tested after the loop, so that their
 * order on the line does not matter.
 */
#include "inspect/inspect_command_line.h"

#include <cstring>

#include "console/quoted_text.h"
#include "inspect/inspect_words.h"

namespace reelinspect {

// A const at namespace scope is private to its source file by default; the extern declaration in
// the header included above is what lets other files link to this one. The tests search for fixed
// pieces of the text, spacing included, such as the two blanks on either side of an exit status.
const char* const inspect_usage_text =
    "usage: reelinspect [options] IMAGE\n"
    "\n"
    "Checks a boot animation image such as boot_animation.img and reports what\n"
    "the console will play: the header and its flags, a table of the frames,\n"
    "the totals, the memory a preload takes, and a verdict.\n"
    "\n"
    "options:\n"
    "  --extract DIR    also write each frame as DIR/frame_N.png, with exactly\n"
    "                   its pixels (DIR is created when it does not exist)\n"
    "  --preview FILE   also write a preview: an animated GIF of the frames when\n"
    "                   FILE ends in \".gif\", or a contact sheet of them when it\n"
    "                   ends in \".png\"\n"
    "  --player FILE    also write FILE, which must end in \".html\" or \".htm\": a\n"
    "                   page that plays the image in a web browser, in its true\n"
    "                   colours, with the image inside it (up to 256 MiB)\n"
    "  --all            let the preview show every frame, not the first 1000 of\n"
    "                   a GIF or 32 spread over the image on a sheet\n"
    "  --size WxH       take frames of W*H*4 bytes (or W*H*8, 16-bit samples)\n"
    "                   as W by H pixels; 960x544 and 960x128 are known anyway\n"
    "  --help           print this text\n"
    "  -h               the same as --help\n"
    "  --version        print the version\n"
    "\n"
    "Nothing is written over: DIR/frame_N.png and FILE must not exist yet.\n"
    "A malformed image is neither extracted, previewed nor put in a page.\n"
    "\n"
    "exit status:\n"
    "  0  the image is well-formed (warnings may have been given)\n"
    "  1  the image is malformed, or reading, writing or convert failed\n"
    "  2  the command line is wrong (this text then goes to standard error)\n";

parsed_inspect_command_line parse_inspect_command_line(int argc, const char* const* argv) {
    parsed_inspect_command_line result;
    inspect_options& o = result.options;
    // Returns a copy of the result, so that a caller can write "return refuse(...)". Options read
    // before the mistake stay in it, so the verdict has to be looked at before the options.
    auto refuse = [&](std::string error) {
        result.verdict = inspect_command_line_verdict::usage_error;
        result.error = std::move(error);
        return result;
    };
    bool have_image = false;
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // After "--" nothing is looked up any more, so even "--all" or a second "--" is taken as
        // an image name.
        const inspect_option_word* option = options_ended ? nullptr : find_inspect_option(arg);
        if (option && option->option == inspect_option::end_of_options) {
            options_ended = true;
            continue;
        }
        if (option && option->option == inspect_option::all) {
            if (o.all_frames) return refuse("--all is given twice");
            o.all_frames = true;
            continue;
        }
        // Help wins over mistakes further along the line, but not over earlier ones: "--help
        // --bogus" gives help, while "--bogus --help" is refused.
        if (option && option->option == inspect_option::help) {
            result.verdict = inspect_command_line_verdict::help;
            return result;
        }
        if (option && option->option == inspect_option::version) {
            result.verdict = inspect_command_line_verdict::version;
            return result;
        }
        if (option && option->value != option_value::none) {
            if (i + 1 >= argc) return refuse(arg + " needs a value");
            // Steps past the value, so the loop does not see it as an argument of its own. It is
            // not looked up either: "--extract --help" names a directory called "--help".
            const std::string value = argv[++i];
            if (value.empty()) return refuse(arg + " needs a value that is not empty");
            if (option->option == inspect_option::extract) {
                if (o.extract_dir) return refuse("--extract is given twice");
                o.extract_dir = value;
            } else if (option->option == inspect_option::preview) {
                if (o.preview_file) return refuse("--preview is given twice");
                o.preview_file = value;
            } else if (option->option == inspect_option::player) {
                if (o.player_file) return refuse("--player is given twice");
                o.player_file = value;
            } else {
                // Whatever takes a value and has no branch above ends up here as a size, so a new
                // option with a value needs its own branch before this one.
                if (o.size) return refuse("--size is given twice");
                o.size = parse_frame_size(value);
                if (!o.size)
                    return refuse("--size takes WIDTHxHEIGHT, each 1 to " + std::to_string(max_frame_side) +
                                  ", such as 640x360, not " + reelpack::quoted(value));
            }
            continue;
        }
        // A lone "-" is let through as an image name, hence the length test.
        if (!options_ended && arg.size() > 1 && arg[0] == '-') return refuse("unknown option " + reelpack::quoted(arg));
        // A flag records that an image was named, and this test comes before the one for an empty
        // name, so "img" followed by "" is reported as two images.
        if (have_image) return refuse("more than one image is named (" + reelpack::quoted(o.image) + " and " + reelpack::quoted(arg) + ")");
        if (arg.empty()) return refuse("the image name is empty");
        o.image = arg;
        have_image = true;
    }
    if (!have_image) return refuse("no image is named");
    // Tested only now because --preview may come after --all.
    if (o.all_frames && !o.preview_file) return refuse("--all goes with --preview, which is not given");
    return result;
}

}  // namespace reelinspect

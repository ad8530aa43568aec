#include "inspect/preview/write_preview.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/quoted_text.h"
#include "console/run_failure.h"
#include "files/directories.h"
#include "files/file_status.h"
#include "files/input_file.h"
#include "files/name_changes.h"
#include "files/new_file.h"
#include "files/path_names.h"
#include "inspect/frame_png.h"
#include "inspect/inspect_console.h"
#include "inspect/preview/sheet_font.h"
#include "inspect/preview/sheet_layout.h"
#include "process/piped_program.h"
#include "process/program.h"
#include "tools/start_tool.h"
#include "tools/tool_places.h"

namespace reelinspect {

using reelpack::run_failure;

namespace {

// A private directory for the scaled frames, removed with them at the end.
struct scratch_dir {
    std::string path;
    std::vector<std::string> files;
    explicit scratch_dir(const std::string& beside) {
        std::size_t slash = reelpack::last_separator(beside);
        std::string dir = slash == std::string::npos ? "" : beside.substr(0, slash + 1);
        path = reelpack::make_unique_directory(dir + ".reelinspect-preview-");
    }
    ~scratch_dir() {
        for (const std::string& f : files) reelpack::remove_quietly(path + "/" + f);
        reelpack::remove_directory_quietly(path);
    }
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;
};

// The scaled picture of one frame, in the scratch directory under a name
// of digits, which convert reads as nothing but a file name.
std::string tile_name(std::size_t n) {
    char name[32];
    std::snprintf(name, sizeof name, "%06zu.png", n);
    return name;
}

void write_tile(const reelpack::image_file& file, const frame_location& frame, const frame_geometry& geometry,
                const std::vector<std::string>& operations, scratch_dir& scratch, const std::string& name) {
    reelpack::new_file tile(scratch.path + "/" + name);
    convert_frame(file, frame, geometry, operations, "PNG32:-", tile.descriptor());
    tile.commit_new();
    scratch.files.push_back(name);
}

// Transparent pixels over a grey checkerboard, as a viewer shows them: the
// picture becomes opaque, so that nothing behind it shows through.
void add_checkerboard(std::vector<std::string>& operations) {
    operations.insert(operations.end(), {"(", "+clone", "-tile", "pattern:checkerboard", "-draw", "color 0,0 reset",
                                         "+tile", ")", "+swap", "-composite", "-alpha", "off"});
}

// The sheet's font as convert is told it: the release's own file where
// there is one (Windows), else the font's name.
std::string font_argument() {
    std::string bundled = reelpack::bundled_file(sheet_font_file);
    return bundled.empty() ? std::string(sheet_font) : bundled;
}

// A line of the sheet's text: a picture height pixels high, as wide as
// the text, put below (or, with +swap, above) the picture before it.
void add_text_line(std::vector<std::string>& operations, const std::string& text, const char* height,
                   const char* points) {
    operations.insert(operations.end(), {"(", "-size", std::string("x") + height, "-fill", "#e0e0e0", "-font",
                                         font_argument(), "-pointsize", points, "-gravity", "center", "label:" + text, ")"});
}

const char* const sheet_background = "#202020";

// A sheet's tile: the frame at a quarter of the screen's size or smaller,
// on the checkerboard, its index below it, in a thin frame.
std::vector<std::string> sheet_tile_operations(std::int64_t index) {
    std::vector<std::string> operations = {"-resize", "240x136>"};
    add_checkerboard(operations);
    operations.insert(operations.end(), {"-background", sheet_background});
    add_text_line(operations, "frame " + std::to_string(index), "18", "13");
    operations.insert(operations.end(), {"-append", "-bordercolor", sheet_background, "-border", "2", "+repage"});
    return operations;
}

// A GIF's frame: at half the screen's size or smaller, on the checkerboard.
std::vector<std::string> animation_frame_operations() {
    std::vector<std::string> operations = {"-resize", "480x272>"};
    add_checkerboard(operations);
    return operations;
}

std::string lower_case(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string frames_text(std::size_t n) { return std::to_string(n) + (n == 1 ? " frame" : " frames"); }

}  // namespace

const char* const preview_endings_text = ".gif (an animated GIF) or .png (a contact sheet)";

preview_kind preview_kind_of(const std::string& target) {
    std::size_t slash = target.rfind('/');
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    if (base.size() <= 4) return preview_kind::unknown;
    const std::string ending = lower_case(base.substr(base.size() - 4));
    if (ending == ".png") return preview_kind::sheet;
    if (ending == ".gif") return preview_kind::animation;
    return preview_kind::unknown;
}

std::vector<std::int64_t> preview_frames(std::int64_t records, preview_kind kind, bool all) {
    std::vector<std::int64_t> frames;
    const std::int64_t limit = all ? records : kind == preview_kind::sheet ? sheet_max_frames : gif_max_frames;
    if (records <= limit || kind != preview_kind::sheet) {
        for (std::int64_t i = 0; i < records && i < limit; ++i) frames.push_back(i);
        return frames;
    }
    for (std::int64_t k = 0; k < sheet_max_frames; ++k) frames.push_back(k * (records - 1) / (sheet_max_frames - 1));
    return frames;
}

namespace {

// The directory that target names, "" for the working directory.
std::string directory_of(const std::string& target) {
    const std::size_t slash = reelpack::last_separator(target);
    if (slash == std::string::npos) return "";
    return slash == 0 ? target.substr(0, 1) : target.substr(0, slash);
}

// The limits of convert here, from "convert -list resource" written to a
// temporary file beside target; Debian's figures when it cannot tell.
sheet_limits convert_limits(const std::string& target) {
    try {
        reelpack::new_file listing(target);
        reelpack::program_io io;
        io.in = reelpack::program_io::input::null;
        io.output = listing.descriptor();
        reelpack::program_outcome outcome = reelpack::run_tool(converter_program, {"-list", "resource"}, io);
        if (!reelpack::succeeded(outcome)) return debian_sheet_limits();
        reelpack::input_file written(listing.temp_name());
        constexpr std::uint64_t longest = 64 * 1024;
        std::string text(static_cast<std::size_t>(std::min(written.size(), longest)), '\0');
        written.read_at(0, reinterpret_cast<std::uint8_t*>(text.data()), text.size());
        return parse_resource_list(text);
    } catch (const run_failure&) {
        return debian_sheet_limits();
    }
}

// The columns of a sheet of every frame in chosen; throws when none fit.
std::int64_t plan_columns(const check_summary& summary, const std::vector<std::int64_t>& chosen,
                          const std::string& target) {
    tile_extent tile;
    for (std::int64_t index : chosen) {
        const tile_extent bound = sheet_tile_bound(summary.frame_geometry_of(index).size);
        tile.width = std::max(tile.width, bound.width);
        tile.height = std::max(tile.height, bound.height);
    }
    const auto tiles = static_cast<std::int64_t>(chosen.size());
    if (within_ordinary_sheet(tiles, tile)) return sheet_columns;
    const sheet_limits limits = convert_limits(target);
    if (std::optional<std::int64_t> columns = sheet_columns_for(tiles, tile, limits)) return *columns;
    throw run_failure("a contact sheet of all " + std::to_string(tiles) + " frames is larger than " +
                          converter_program + " can draw here (its limits: " + limits.listed + "); at most " +
                          std::to_string(most_sheet_tiles(tile, limits, tiles)) + " of these frames fit on one",
                      "leave out --all for a sheet of " + std::to_string(sheet_max_frames) +
                          " frames spread over the image, or for an animated GIF (a name ending in .gif) of the "
                          "first " + std::to_string(gif_max_frames));
}

}  // namespace

preview_plan plan_preview(const check_summary& summary, const std::string& target, bool all) {
    preview_plan plan;
    plan.target = target;
    plan.kind = preview_kind_of(target);
    if (plan.kind == preview_kind::unknown)
        throw run_failure("cannot write the preview " + reelpack::quoted(target) + ": its name must end in " +
                          preview_endings_text);
    const std::string dir = directory_of(target);
    if (!dir.empty()) {
        const reelpack::entry_kind kind = reelpack::target_kind(dir);
        if (kind == reelpack::entry_kind::none)
            throw run_failure("cannot write the preview " + reelpack::quoted(target) + ": there is no directory " +
                              reelpack::quoted(dir));
        if (kind != reelpack::entry_kind::directory)
            throw run_failure("cannot write the preview " + reelpack::quoted(target) + ": " + reelpack::quoted(dir) +
                              " is not a directory");
    }
    plan.frames = preview_frames(summary.records, plan.kind, all);
    if (plan.kind == preview_kind::sheet) {
        check_sheet_font();
        if (all) plan.columns = plan_columns(summary, plan.frames, target);
    }
    return plan;
}

std::string write_preview(const reelpack::image_file& file, const check_summary& summary, const preview_plan& plan) {
    const std::string& target = plan.target;
    if (reelpack::entry_exists(target)) throw run_failure(reelpack::quoted(target) + " already exists; reelinspect does not write over files");
    const preview_kind kind = plan.kind;
    if (kind == preview_kind::unknown)
        throw run_failure("cannot write the preview " + reelpack::quoted(target) + ": its name must end in " + preview_endings_text);
    const bool sheet = kind == preview_kind::sheet;
    const std::vector<std::int64_t>& chosen = plan.frames;
    const auto columns = static_cast<std::size_t>(plan.columns);
    const bool compressed = summary.header.compress == 1;

    scratch_dir scratch(target);
    std::vector<std::string> tiles;
    std::size_t next = 0;
    const std::int64_t walked = chosen.empty() ? 0 : chosen.back() + 1;
    reelpack::walk_records(file, walked, [&](std::int64_t index, std::uint64_t data_offset, std::uint32_t stored) {
        if (next == chosen.size() || chosen[next] != index) return;
        show_live_line("preview: frame " + std::to_string(next + 1) + " of " + std::to_string(chosen.size()));
        std::string name = tile_name(next);
        write_tile(file, frame_location{index, data_offset, stored, compressed}, summary.frame_geometry_of(index),
                   sheet ? sheet_tile_operations(index) : animation_frame_operations(), scratch, name);
        tiles.push_back(name);
        // A sheet may show one frame more than once when there are few.
        while (next < chosen.size() && chosen[next] == index) ++next;
    });

    const bool fewer = static_cast<std::int64_t>(tiles.size()) < summary.records;
    const std::string shown = frames_text(tiles.size()) + (fewer ? " of " + std::to_string(summary.records) : "");
    std::vector<std::string> args;
    if (sheet) {
        args = {"-background", sheet_background};
        for (std::size_t row = 0; row < tiles.size(); row += columns) {
            args.push_back("(");
            for (std::size_t t = row; t < tiles.size() && t < row + columns; ++t) args.push_back(tiles[t]);
            args.insert(args.end(), {"+append", ")"});
        }
        args.push_back("-append");
        // The sheet says so when it shows a choice of the frames: above them.
        if (fewer) {
            add_text_line(args, std::to_string(tiles.size()) + " of " + frames_text(summary.records), "28", "15");
            args.insert(args.end(), {"+swap", "-append"});
        }
        args.insert(args.end(), {"+repage", "png:-"});
    } else {
        // The console repeats the animation unless loop is 0; so does the
        // GIF. Each frame is opaque and, with its area cleared first,
        // replaces the one before it whole.
        args = {"-delay", std::to_string(gif_delay_centiseconds), "-loop", summary.header.loop == 0 ? "1" : "0",
                "-dispose", "Background"};
        args.insert(args.end(), tiles.begin(), tiles.end());
        args.push_back("gif:-");
    }
    show_live_line("preview: writing " + target);
    reelpack::new_file picture(target);
    reelpack::program_io io;
    io.in = reelpack::program_io::input::null;
    io.output = picture.descriptor();
    io.cwd = scratch.path;
    reelpack::program_outcome outcome = reelpack::run_tool(converter_program, args, io);
    if (!reelpack::succeeded(outcome))
        throw run_failure(std::string(converter_program) + " failed on the preview " + reelpack::quoted(target) + ": " +
                          reelpack::describe_outcome(outcome));
    picture.commit_new();
    end_live_line();
    if (sheet) return "preview: " + printable(target) + ", a contact sheet of " + shown;
    return "preview: " + printable(target) + ", an animated GIF of " + shown + " at 25 frames a second";
}

}  // namespace reelinspect

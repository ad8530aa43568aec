/*
 * Draws a preview in two stages. The chosen frames are first scaled one by one into PNG tiles in a
 * scratch directory, during a single walk over the records; one run of convert then joins the
 * tiles into a contact sheet or a GIF. The order of the tile list is the order of the frames in
 * the picture. The target is committed only after convert has succeeded, and the scratch directory
 * goes when write_preview returns or throws.
 */
#include "inspect/write_preview.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "inspect/frame_png.h"
#include "inspect/inspect_console.h"
#include "files/file_status.h"
#include "files/new_file.h"
#include "process/piped_program.h"
#include "console/messages.h"

namespace reelinspect {

using reelpack::run_failure;

namespace {

// A private directory for the scaled frames, removed with them at the end.
struct scratch_dir {
    std::string path;
    std::vector<std::string> files;
    explicit scratch_dir(const std::string& beside) {
        std::size_t slash = beside.rfind('/');
        // Keeps the slash, so "out/a.gif" gives a directory inside "out/", and a bare name gives
        // one in the current directory.
        std::string dir = slash == std::string::npos ? "" : beside.substr(0, slash + 1);
        path = reelpack::make_unique_directory(dir + ".reelinspect-preview-");
    }
    ~scratch_dir() {
        // The listed files go first, because a directory must be empty to be removed.
        for (const std::string& f : files) reelpack::remove_quietly(path + "/" + f);
        reelpack::remove_directory_quietly(path);
    }
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;
};

// The scaled picture of one frame, in the scratch directory under a name
// of digits, which convert reads as nothing but a file name.
std::string tile_name(std::size_t n) {
    // 32 bytes are enough even for a 20-digit number with ".png" and the final null. Tile 7
    // becomes "000007.png".
    char name[32];
    std::snprintf(name, sizeof name, "%06zu.png", n);
    return name;
}

void write_tile(const image_file& file, const frame_location& frame, const frame_geometry& geometry,
                const std::vector<std::string>& operations, scratch_dir& scratch, const std::string& name) {
    reelpack::new_file tile(scratch.path + "/" + name);
    // PNG32 keeps the alpha channel in the tile, and "-" sends it to standard output, here the new
    // file's descriptor. The name is listed for removal only after the commit.
    convert_frame(file, frame, geometry, operations, "PNG32:-", tile.descriptor());
    tile.commit_new();
    scratch.files.push_back(name);
}

}  // namespace

bool preview_is_sheet(const std::string& target) {
    // Four characters or fewer leave no name before the ending; the check also keeps the
    // subtraction below from wrapping.
    if (target.size() <= 4) return false;
    std::string ending = target.substr(target.size() - 4);
    // tolower is undefined for negative values other than EOF, which a plain char may hold for
    // bytes above 127, hence the cast.
    for (char& c : ending) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ending == ".png";
}

std::vector<std::int64_t> preview_frames(std::int64_t records, bool sheet) {
    std::vector<std::int64_t> frames;
    if (!sheet || records <= sheet_max_frames) {
        for (std::int64_t i = 0; i < records && i < gif_max_frames; ++i) frames.push_back(i);
        return frames;
    }
    // Multiplying before dividing makes the last index exactly records - 1. With 100 records, k =
    // 1 gives 99 / 31 = 3 and k = 31 gives 99. Above 32 records the step is more than one, so no
    // index repeats. The product needs 64 bits for large counts.
    for (std::int64_t k = 0; k < sheet_max_frames; ++k) frames.push_back(k * (records - 1) / (sheet_max_frames - 1));
    return frames;
}

std::string write_preview(const image_file& file, const check_summary& summary, const std::string& target) {
    // Checked before any tile is drawn, so that a refusal costs no work.
    if (reelpack::entry_exists(target)) throw run_failure(reelpack::quoted(target) + " already exists; reelinspect does not write over files");
    const bool sheet = preview_is_sheet(target);
    const std::vector<std::int64_t> chosen = preview_frames(summary.records, sheet);
    // The ">" shrinks larger frames and leaves smaller ones as they are. A 960x544 frame becomes
    // 240x136, and 244x140 with its border.
    const std::vector<std::string> operations =
        sheet ? std::vector<std::string>{"-resize", "240x136>", "-bordercolor", "#202020", "-border", "2"}
              : std::vector<std::string>{"-resize", "480x272>"};
    const bool compressed = summary.header.compress == 1;

    scratch_dir scratch(target);
    std::vector<std::string> tiles;
    std::size_t next = 0;
    // Ends the walk at the last chosen frame instead of going through the rest of the image.
    const std::int64_t walked = chosen.empty() ? 0 : chosen.back() + 1;
    walk_records(file, walked, [&](std::int64_t index, std::uint64_t data_offset, std::uint32_t stored) {
        // One cursor is enough because chosen is in ascending order, as is the walk; an unsorted
        // list would lose frames here.
        if (next == chosen.size() || chosen[next] != index) return;
        show_progress("preview: frame " + std::to_string(next + 1) + " of " + std::to_string(chosen.size()));
        std::string name = tile_name(next);
        write_tile(file, frame_location{index, data_offset, stored, compressed}, summary.frame_geometry_of(index),
                   operations, scratch, name);
        tiles.push_back(name);
        // A sheet may show one frame more than once when there are few.
        while (next < chosen.size() && chosen[next] == index) ++next;
    });

    std::vector<std::string> args;
    if (sheet) {
        args = {"-background", "#202020"};
        // Each group in parentheses joins up to four tiles side by side, and the final -append
        // stacks the rows. Six tiles make rows of four and two, with the background colour filling
        // the shorter one.
        for (std::size_t row = 0; row < tiles.size(); row += sheet_columns) {
            args.push_back("(");
            for (std::size_t t = row; t < tiles.size() && t < row + sheet_columns; ++t) args.push_back(tiles[t]);
            args.insert(args.end(), {"+append", ")"});
        }
        args.insert(args.end(), {"-append", "+repage", "png:-"});
    } else {
        // The console repeats the animation unless loop is 0; so does the GIF.
        args = {"-delay", std::to_string(gif_delay_centiseconds), "-loop", summary.header.loop == 0 ? "1" : "0"};
        args.insert(args.end(), tiles.begin(), tiles.end());
        args.push_back("gif:-");
    }
    show_progress("preview: writing " + target);
    reelpack::new_file picture(target);
    reelpack::program_io io;
    io.in = reelpack::program_io::input::null;
    io.output = picture.descriptor();
    // The tile names have no directory, so convert must run inside the scratch directory. The
    // target goes through a descriptor already open, so a relative path to it is not affected.
    io.cwd = scratch.path;
    reelpack::program_outcome outcome = reelpack::run_program(converter_program, args, io);
    if (!reelpack::succeeded(outcome))
        throw run_failure(std::string(converter_program) + " failed on the preview " + reelpack::quoted(target) + ": " +
                          reelpack::describe_outcome(outcome));
    picture.commit_new();
    end_progress();
    std::string shown = std::to_string(tiles.size()) + (tiles.size() == 1 ? " frame" : " frames");
    if (static_cast<std::int64_t>(tiles.size()) < summary.records)
        shown += " of " + std::to_string(summary.records);
    if (sheet) return "preview: " + printable(target) + ", a contact sheet of " + shown;
    // The 25 is 100 / gif_delay_centiseconds written out by hand, so a new delay needs a new text
    // here.
    return "preview: " + printable(target) + ", an animated GIF of " + shown + " at 25 frames a second";
}

}  // namespace reelinspect

#include "arguments/conversion_arguments.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "image/image_format.h"
#include "arguments/program_arguments.h"

namespace reelpack {

namespace {

// The width and height in pixels of the console's screen, or of the strip
// at its bottom that a frame may fill instead.
picture_size screen_pixels(frame_sizing sizing) {
    return {screen_width, sizing == frame_sizing::screen ? full_height : strip_height};
}

// The same as the converter's geometry, "WxH".
std::string screen_geometry(frame_sizing sizing) {
    const picture_size screen = screen_pixels(sizing);
    return size_text(screen.width, screen.height);
}

// The longest side that the converter makes on the way: ImageMagick refuses
// a picture wider or higher than its width and height limits, which are
// 16,000 pixels in Debian's policy.
constexpr double longest_side = 16000;

// For -crop: the part of a picture of size source, centred, that has the
// screen's aspect (at least 1 pixel each way), when scaling the whole
// picture to cover the screen would pass the longest side, as a very long,
// thin picture does (1x1000 would become 960x960000); nothing otherwise,
// and for a picture whose size is not known, which then takes the ordinary
// way.
std::optional<picture_size> cover_crop(const std::optional<picture_size>& source, picture_size screen) {
    if (!source) return std::nullopt;
    const double w = source->width, h = source->height;
    const double scale = std::max(screen.width / w, screen.height / h);
    if (w * scale <= longest_side && h * scale <= longest_side) return std::nullopt;
    picture_size part = *source;
    if (w * screen.height > h * screen.width)  // wider than the screen
        part.width = std::clamp<std::uint32_t>(
            static_cast<std::uint32_t>(std::llround(h * screen.width / screen.height)), 1, source->width);
    else
        part.height = std::clamp<std::uint32_t>(
            static_cast<std::uint32_t>(std::llround(w * screen.height / screen.width)), 1, source->height);
    return part;
}

}  // namespace

// The converter's arguments after the program name for one frame. A still
// image may hold several (the pages of a TIFF, the sizes of an icon, the
// frames of a GIF), which would all land in the raw frame: "-delete 1--1"
// keeps only the first. "-auto-orient" then turns a photo upright by its
// EXIF orientation, before any resize, so that a portrait is fitted as a
// portrait. A GIF's split frames are single pictures with no orientation.
// The console reads 4 bytes a pixel: "-depth 8" keeps a 16-bit source from
// giving 8. A resize gives exactly the screen's size in every fitting:
// "WxH!" forces it whatever the source's shape; -fit scales the whole
// picture into it and pads the rest with black, centred; -crop scales it
// to cover the screen ("^") and cuts what sticks out, centred. -extent
// lays the picture over a canvas of the background colour, so -crop names
// black too: the converter's default, white, would turn every transparent
// pixel of a logo white, where -fit and the black screen show black.
// A picture so long and thin that its cover would pass the converter's
// limits is first cut, centred, to the screen's aspect, and then scaled:
// the same part of it is shown. "-background=COLOUR" names that colour
// instead of black, for the bars and the transparent pixels alike.
// -pixelart picks the nearest source pixel
// ("-filter point") for each.
std::vector<std::string> conversion_arguments(const run_settings& settings, const std::string& source,
                                              const std::string& output, const std::optional<picture_size>& size) {
    std::vector<std::string> args = {converter_file_argument(source)};
    if (settings.input == input_kind::still_images) args.insert(args.end(), {"-delete", "1--1", "-auto-orient"});
    if (settings.size != frame_sizing::own) {
        const std::string screen = screen_geometry(settings.size);
        const std::string background = settings.background.empty() ? "black" : settings.background;
        if (settings.pixelart) args.insert(args.end(), {"-filter", "point"});
        switch (settings.fit) {
            case fitting::stretch:
                args.insert(args.end(), {"-resize", screen + "!"});
                break;
            case fitting::fit:
                args.insert(args.end(), {"-resize", screen, "-background", background, "-gravity", "center", "-extent",
                                         screen});
                break;
            case fitting::crop:
                if (auto part = cover_crop(size, screen_pixels(settings.size)))
                    args.insert(args.end(), {"-gravity", "center", "-crop",
                                             std::to_string(part->width) + "x" + std::to_string(part->height) + "+0+0",
                                             "+repage"});
                args.insert(args.end(), {"-resize", screen + "^", "-background", background, "-gravity", "center",
                                         "-extent", screen});
                break;
        }
    }
    args.insert(args.end(), {"-depth", "8", output});
    return args;
}

}  // namespace reelpack


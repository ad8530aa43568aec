#include "arguments/video_arguments.h"

#include "image/image_format.h"
#include "names/working_names.h"

namespace reelpack {

std::string video_file_argument(const std::string& name) { return "file:" + name; }

std::vector<std::string> one_file_arguments() {
    return {"-protocol_whitelist", "file", "-format_whitelist", clip_formats};
}

namespace {

// The decoder that keeps a clip's alpha plane: ffmpeg's own VP8 and VP9
// decoders drop it; libvpx's keep it.
void add_alpha_decoder(std::vector<std::string>& args, const clip_facts& facts) {
    if (facts.alpha && facts.codec == "vp9") args.insert(args.end(), {"-c:v", "libvpx-vp9"});
    if (facts.alpha && facts.codec == "vp8") args.insert(args.end(), {"-c:v", "libvpx"});
}

// The input: the clip's one file, its first video stream.
void add_input(std::vector<std::string>& args, const std::string& clip) {
    const std::vector<std::string> one_file = one_file_arguments();
    args.insert(args.end(), one_file.begin(), one_file.end());
    args.insert(args.end(), {"-i", video_file_argument(clip), "-map", "0:v:0"});
}

// The scaling flags: the closest colours for every scaling and the
// conversion to RGBA.
const std::vector<std::string> scaling_flags = {"-sws_flags", "bicubic+accurate_rnd+full_chroma_int"};

}  // namespace

std::string video_filter_graph(const run_settings& settings) {
    std::string graph;
    // Frames that the rate drops are dropped before anything scales them.
    // round=up takes the source frame that is on screen at each time.
    if (settings.fps > 0) graph = "fps=" + std::to_string(settings.fps) + ":round=up";
    if (settings.size == frame_sizing::own) return graph;
    const std::string w = std::to_string(screen_width);
    const std::string h = std::to_string(settings.size == frame_sizing::screen ? full_height : strip_height);
    const std::string flags = settings.pixelart ? ":flags=neighbor" : "";
    std::string scaling;
    switch (settings.fit) {
        case fitting::stretch:
            scaling = "scale=" + w + ":" + h + flags;
            break;
        case fitting::fit:
        case fitting::crop: {
            // The first scale makes the pixels square, so that a clip with
            // wide or narrow pixels keeps its shape.
            const bool fit = settings.fit == fitting::fit;
            const std::string colour = settings.background.empty() ? "black" : settings.background;
            scaling = "scale=iw*sar:ih" + flags + ",setsar=1,scale=" + w + ":" + h +
                      ":force_original_aspect_ratio=" + (fit ? "decrease" : "increase") + flags + ",format=rgba," +
                      (fit ? "pad=" + w + ":" + h + ":(ow-iw)/2:(oh-ih)/2:color=" + colour : "crop=" + w + ":" + h);
            // With -background the transparent pixels are laid over the
            // colour too: a copy of each frame filled with it, opaque, and
            // the frame over that copy, so that every frame stays one frame.
            if (!settings.background.empty())
                scaling += ",split[picture][canvas];[canvas]format=rgb24,drawbox=x=0:y=0:w=iw:h=ih:color=" + colour +
                           ":t=fill[colour];[colour][picture]overlay=format=auto,format=rgba";
            break;
        }
    }
    return graph.empty() ? scaling : graph + "," + scaling;
}

std::vector<std::string> decoding_arguments(const run_settings& settings, const std::string& clip,
                                            const clip_facts& facts) {
    std::vector<std::string> args = {"-nostdin", "-n", "-hide_banner", "-loglevel", "error",
                                     "-nostats", "-progress", "pipe:1"};
    // Before the input, -ss and -t cut the clip exactly at the frames.
    if (!settings.start.empty()) args.insert(args.end(), {"-ss", settings.start});
    if (!settings.duration.empty()) args.insert(args.end(), {"-t", settings.duration});
    add_alpha_decoder(args, facts);
    add_input(args, clip);
    // After the input, where it acts.
    args.insert(args.end(), scaling_flags.begin(), scaling_flags.end());
    const std::string graph = video_filter_graph(settings);
    if (!graph.empty()) args.insert(args.end(), {"-vf", graph});
    // Every decoded frame once, as it comes: image2 output would otherwise
    // drop or repeat frames to fit the stream's nominal rate.
    if (settings.fps == 0) args.insert(args.end(), {"-fps_mode", "passthrough"});
    args.insert(args.end(), {"-f", "image2", "-c:v", "rawvideo", "-pix_fmt", "rgba", "-start_number", "0",
                             raw_frame_pattern});
    return args;
}

std::vector<std::string> scaling_trial_arguments(const run_settings& settings, const std::string& clip,
                                                 const clip_facts& facts, bool scaled) {
    std::vector<std::string> args = {"-nostdin", "-hide_banner", "-loglevel", "quiet"};
    add_alpha_decoder(args, facts);
    add_input(args, clip);
    args.insert(args.end(), scaling_flags.begin(), scaling_flags.end());
    run_settings scaling = settings;
    scaling.fps = 0;
    if (!scaled) scaling.size = frame_sizing::own;
    const std::string graph = video_filter_graph(scaling);
    if (!graph.empty()) args.insert(args.end(), {"-vf", graph});
    args.insert(args.end(), {"-frames:v", "1", "-c:v", "rawvideo", "-pix_fmt", "rgba", "-f", "null", "-"});
    return args;
}

}  // namespace reelpack

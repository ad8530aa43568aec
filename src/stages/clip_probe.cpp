/*
 * Asks ffprobe about a clip and turns its answers into clip facts, a packet count or the time of
 * the last frame. Each query has one function that builds the argument list and another that runs
 * ffprobe, gathers its output piece by piece and hands the whole text to a reader. probe_clip
 * throws run_failure with a reason when it gets no facts, while the other two go through
 * probe_report and return nothing. No state is kept between calls.
 */
#include "stages/clip_probe.h"

#include <chrono>

#include "console/messages.h"
#include "console/quoted_text.h"
#include "process/program_output.h"
#include "sources/json_reader.h"
#include "arguments/video_arguments.h"
#include "tools/start_tool.h"

namespace reelpack {

namespace {

// ffprobe's words for the first video stream of clip: the report's head
// and entries, then the one file.
std::vector<std::string> probe_words(std::vector<std::string> head, const std::string& clip) {
    // head must end with a complete option and its value, because the words added here follow it
    // directly.
    const std::vector<std::string> one_file = one_file_arguments();
    head.insert(head.end(), one_file.begin(), one_file.end());
    head.push_back(video_file_argument(clip));
    return head;
}

// Runs ffprobe with args and returns its report; what it says when it fails
// goes to the console as ever.
std::optional<std::string> probe_report(const std::vector<std::string>& args) {
    std::string report;
    bool too_long = false;
    program_outcome outcome = run_tool_reading_output("ffprobe", args, std::chrono::milliseconds(50),
                                                 [&](const std::string& text) {
                                                     // Text past the limit is dropped without throwing,
                                                     // so ffprobe is still read to its end while report
                                                     // stops growing, at most one piece over the limit.
                                                     if (too_long) return;
                                                     report += text;
                                                     if (report.size() > longest_probe_report) too_long = true;
                                                 });
    // A cut-off report counts as a failure even when ffprobe succeeds, since a partial list of
    // packet times would give too early a time.
    if (!succeeded(outcome) || too_long) return std::nullopt;
    return report;
}

}  // namespace

std::vector<std::string> probe_arguments(const std::string& clip) {
    return probe_words({"-v", "error", "-of", "json", "-select_streams", "v:0", "-show_entries",
                        "stream=codec_name,width,height,sample_aspect_ratio,avg_frame_rate,nb_frames:stream_tags="
                        "alpha_mode,rotate:stream_side_data=rotation:format=duration"},
                       clip);
}

// ffprobe fills in nb_read_packets only when -count_packets is given, so the two options belong
// together.
std::vector<std::string> packet_count_arguments(const std::string& clip) {
    return probe_words({"-v", "error", "-of", "json", "-select_streams", "v:0", "-count_packets", "-show_entries",
                        "stream=nb_read_packets"},
                       clip);
}

// The trailing % leaves the interval open: a start of 12.5 becomes 12.5%, read from there to the
// end. With p=0 each line is the bare time, without a section name before it.
std::vector<std::string> packet_time_arguments(const std::string& clip, const std::string& start) {
    return probe_words({"-v", "error", "-of", "csv=p=0", "-select_streams", "v:0", "-read_intervals", start + "%",
                        "-show_entries", "packet=pts_time"},
                       clip);
}

clip_facts probe_clip(const std::string& clip, const std::function<void()>& tick) {
    std::string report;
    // A tick is a look at a decode that runs meanwhile: often.
    const auto period = tick ? std::chrono::milliseconds(5) : std::chrono::milliseconds(50);
    program_outcome outcome = run_tool_reading_output("ffprobe", probe_arguments(clip), period,
                                                 [&](const std::string& text) {
                                                     report += text;
                                                     if (report.size() > longest_probe_report)
                                                         throw run_failure("ffprobe's report on " + quoted(clip) +
                                                                           " is far too long to be one");
                                                 }, tick);
    if (!succeeded(outcome)) {
        // ffprobe fails alike for a broken clip and for a format off the
        // list; the file's first bytes tell the second apart.
        const std::string why = why_no_clip(clip);
        if (!why.empty()) throw run_failure(why);
        throw run_failure("ffprobe cannot read " + quoted(clip) + " as a video (" + describe_outcome(outcome) + ")",
                          "the video input types take a clip that ffmpeg reads, such as MP4, WebM, MKV, MOV or AVI");
    }
    auto facts = read_probe_report(report);
    if (!facts) {
        // Valid JSON that yields no facts is reported as a clip without video; text that is not
        // JSON gets the other message.
        if (read_json(report)) throw run_failure(quoted(clip) + " holds no video stream");
        throw run_failure("ffprobe's report on " + quoted(clip) + " is not understood");
    }
    return *facts;
}

// Each call starts ffprobe anew and reads the clip through, so space_forecast asks at most once.
std::optional<std::int64_t> count_clip_packets(const std::string& clip) {
    auto report = probe_report(packet_count_arguments(clip));
    if (!report) return std::nullopt;
    return read_packet_count(*report);
}

// Packets come in decoding order, so with reordered frames the times may run 0.00, 0.12, 0.04,
// 0.08, and the last line need not hold the latest.
std::optional<double> last_frame_time(const std::string& clip, const std::string& start) {
    auto report = probe_report(packet_time_arguments(clip, start));
    if (!report) return std::nullopt;
    return read_latest_packet_time(*report);
}

}  // namespace reelpack

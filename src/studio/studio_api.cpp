#include "studio/studio_api.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "console/quoted_text.h"
#include "console/run_failure.h"
#include "files/copy_range.h"
#include "files/directories.h"
#include "files/file_status.h"
#include "files/input_file.h"
#include "files/modification_time.h"
#include "files/name_changes.h"
#include "files/new_file.h"
#include "files/path_names.h"
#include "files/private_files.h"
#include "image/image_format.h"
#include "names/frame_pattern.h"
#include "names/working_names.h"
#include "process/program.h"
#include "sources/dropped_file.h"
#include "sources/gif_reader.h"
#include "sources/gif_timing.h"
#include "sources/json_reader.h"
#include "sources/picture_size.h"
#include "stages/clip_probe.h"
#include "studio/studio_json.h"
#include "studio/studio_page.h"
#include "studio/studio_security.h"
#include "studio/studio_words.h"

namespace reelpack {

namespace {

using clock = std::chrono::steady_clock;

struct source {
    std::string id;        // "s1"
    std::string name;      // the display name: the original base name
    std::string file;      // its full name: in the private folder, or the file given
    std::string kind;      // "gif", "clip" or "still"
    std::optional<std::int64_t> width, height, frames;
    std::vector<int> delays;  // a GIF's frames' delays as played, in hundredths of a second
    std::optional<double> duration, rate;
};

std::string kind_name(dropped_kind kind) {
    switch (kind) {
        case dropped_kind::gif: return "gif";
        case dropped_kind::clip: return "clip";
        case dropped_kind::still: return "still";
        case dropped_kind::other: break;
    }
    return "";
}

// The failure as the command line reports it: its line and its hint's.
std::string failure_text(const run_failure& failure) {
    std::string text = std::string("reelpack: ") + failure.what();
    if (!failure.hint.empty()) text += "\nreelpack: hint: " + failure.hint;
    return text;
}

http_response json_answer(int status, const std::string& body) {
    http_response response;
    response.status = status;
    response.body = body;
    response.headers.emplace_back("Cache-Control", "no-store");
    return response;
}

http_response error_answer(int status, const std::string& text) { return json_answer(status, json_error(text)); }

// What the page may be sent: its own policy, no framing, no sniffing.
void page_headers(http_response& response) {
    response.headers.emplace_back("Content-Security-Policy", studio_page_policy);
    response.headers.emplace_back("X-Content-Type-Options", "nosniff");
    response.headers.emplace_back("X-Frame-Options", "DENY");
    response.headers.emplace_back("Referrer-Policy", "no-referrer");
    response.headers.emplace_back("Cache-Control", "no-store");
}

// The display name that X-File-Name gives: percent escapes undone, its
// last part, without control characters, at most 255 bytes; the name is
// shown, never used.
std::string display_name(const std::string& given, const std::string& fallback) {
    // A header holds no UTF-8 reliably: the page sends the name as
    // encodeURIComponent writes it.
    std::string name;
    for (std::size_t i = 0; i < given.size(); ++i) {
        const auto hex = [](char c) {
            return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        };
        if (given[i] == '%' && i + 2 < given.size() && hex(given[i + 1]) >= 0 && hex(given[i + 2]) >= 0) {
            name += static_cast<char>(hex(given[i + 1]) * 16 + hex(given[i + 2]));
            i += 2;
        } else {
            name += given[i];
        }
    }
    const std::size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos) name = name.substr(slash + 1);
    name.erase(std::remove_if(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }),
               name.end());
    if (name.size() > 255) name.resize(255);
    if (name.empty() || name == "." || name == "..") return fallback;
    return name;
}

// The ending of the upload's own name: the display name's, when it is
// a short one of letters and digits (ImageMagick tells some formats by
// it), else "bin".
std::string upload_ending(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot + 1 >= name.size() || name.size() - dot - 1 > 5) return "bin";
    std::string ending = name.substr(dot + 1);
    for (char& c : ending) {
        if (!std::isalnum(static_cast<unsigned char>(c))) return "bin";
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return ending;
}

std::string source_json(const source& s, bool strip) {
    std::string delays = "[";
    for (std::size_t i = 0; i < s.delays.size(); ++i) {
        if (i > 0) delays += ',';
        delays += std::to_string(s.delays[i]);
    }
    delays += "]";
    return json_object()
        .text("id", s.id)
        .text("name", s.name)
        .text("kind", s.kind)
        .text("type", input_type_word_for(s.kind, strip))
        .raw("width", json_integer(s.width))
        .raw("height", json_integer(s.height))
        .raw("frames", json_integer(s.frames))
        .raw("delays", delays)
        .raw("duration", json_number(s.duration))
        .raw("rate", json_number(s.rate))
        .str();
}

// Reads the whole body when it is at most limit bytes; nothing otherwise.
std::optional<std::string> small_body(http_request& request, std::size_t limit) {
    std::string body;
    bool too_long = false;
    const bool read = request.read_body([&](const char* data, std::size_t length) {
        if (body.size() + length > limit) {
            too_long = true;
            return false;
        }
        body.append(data, length);
        return true;
    });
    if (!read || too_long) return std::nullopt;
    return body;
}

std::optional<std::vector<std::string>> string_list(const json_value* value) {
    if (!value) return std::vector<std::string>{};
    if (value->type != json_value::kind::array) return std::nullopt;
    std::vector<std::string> list;
    for (const json_value& item : value->items) {
        if (item.type != json_value::kind::string) return std::nullopt;
        list.push_back(item.text);
    }
    return list;
}

bool strip_size(const json_value& body) {
    const json_value* size = body.member("size");
    return size && size->type == json_value::kind::string && size->text == "strip";
}

std::optional<double> number_member(const json_value& body, const std::string& name) {
    const json_value* value = body.member(name);
    if (!value || value->type != json_value::kind::number) return std::nullopt;
    try {
        return std::stod(value->text);
    } catch (...) {
        return std::nullopt;
    }
}

// The text of the file name, from offset; "" when it cannot be read.
std::string file_text(const std::string& name, std::uint64_t limit = 4 << 20) {
    try {
        input_file file(name);
        const std::uint64_t size = std::min<std::uint64_t>(file.size(), limit);
        std::string text(static_cast<std::size_t>(size), '\0');
        if (size > 0) file.read_at(0, reinterpret_cast<std::uint8_t*>(text.data()), text.size());
        return text;
    } catch (const run_failure&) {
        return "";
    }
}

// How far the stage now running has come: each stage's transcript opens
// with a line that ends in "..." ("converting..."), says each frame's step
// on a line of its own and ends with "...done"; the lines after the last
// opening that are no such ending.
std::int64_t stage_progress(const std::string& transcript) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < transcript.size()) {
        std::size_t end = transcript.find('\n', at);
        if (end == std::string::npos) end = transcript.size();
        lines.push_back(transcript.substr(at, end - at));
        at = end + 1;
    }
    std::int64_t done = 0;
    for (const std::string& line : lines) {
        const bool ends_in_dots = line.size() >= 3 && line.compare(line.size() - 3, 3, "...") == 0;
        if (ends_in_dots && line.rfind("...", 0) != 0)
            done = 0;
        else if (line.rfind("...", 0) != 0 && !line.empty())
            ++done;
    }
    return done;
}

// text as a whole number of at most 15 digits (milliseconds until the year
// 33000), or nothing.
std::optional<std::int64_t> whole_number(const std::string& text) {
    if (text.empty() || text.size() > 15) return std::nullopt;
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// A number of seconds as -start= takes it: plain decimals.
std::string seconds_word(double seconds) {
    std::string text = json_number(seconds);
    return text == "null" ? "0" : text;
}

}  // namespace

struct studio_api::state {
    studio_setup setup;
    std::mutex mutex;  // guards what follows, never held while a program runs
    clock::time_point last_request = clock::now();
    std::vector<source> sources;
    int next_source = 1;
    int next_folder = 1;
    bool file_given = false;

    // Programs are started one at a time (the table of running children
    // is filled by one thread at a time), and a preview or a probe runs
    // whole while this is held.
    std::mutex programs;

    struct build {
        std::string folder;  // with a separator
        std::string command;
        std::unique_ptr<new_file> output, error;
        std::string state = "running";
        std::optional<int> status;
        std::optional<std::int64_t> total;
        std::atomic<bool> stop{false};
        std::thread thread;
    };
    std::unique_ptr<build> current;
    bool build_running = false;

    // Preview folders by what they were made from, and their order.
    std::map<std::string, std::string> previews;
    std::vector<std::string> preview_order;

    std::string new_folder(const std::string& what) {
        std::string name;
        {
            std::lock_guard<std::mutex> lock(mutex);
            name = setup.private_folder + what + "-" + std::to_string(next_folder++);
        }
        make_directory(name);
        return name + path_separator();
    }

    const source* find_source(const std::string& id) {
        for (const source& s : sources)
            if (s.id == id) return &s;
        return nullptr;
    }
};

studio_api::studio_api(studio_setup setup) : state_(std::make_unique<state>()) { state_->setup = std::move(setup); }

studio_api::~studio_api() { stop_build(); }

std::chrono::steady_clock::time_point studio_api::last_request() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->last_request;
}

void studio_api::stop_build() {
    state::build* build = nullptr;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        build = state_->current.get();
    }
    if (!build) return;
    build->stop = true;
    if (build->thread.joinable()) build->thread.join();
}

namespace {

// The facts of the source at file, told by its content; throws run_failure
// with the command line's message for what is no source.
source read_source(const std::string& file, const std::string& name, std::mutex& programs) {
    source s;
    s.file = file;
    s.name = name;
    const dropped_kind kind = dropped_file_kind(file);
    if (kind == dropped_kind::other)
        throw run_failure(quoted(name) + " is no picture, GIF or clip that reelpack packs (its content says so, "
                                         "whatever its name)");
    s.kind = kind_name(kind);
    if (kind == dropped_kind::gif) {
        const gif_reading reading = read_gif(file, gif_depth::records);
        if (reading.is_gif) {
            s.width = reading.width;
            s.height = reading.height;
            s.frames = static_cast<std::int64_t>(reading.delays.size());
            for (const std::optional<int>& delay : reading.delays) s.delays.push_back(played_delay(delay));
        }
    } else if (kind == dropped_kind::clip) {
        std::lock_guard<std::mutex> lock(programs);
        const clip_facts facts = probe_clip(file);
        s.width = facts.width;
        s.height = facts.height;
        s.frames = facts.frames;
        s.duration = facts.duration;
        if (facts.rate > 0) s.rate = facts.rate;
    } else {
        if (const std::optional<picture_size> size = read_picture_size(file)) {
            s.width = size->width;
            s.height = size->height;
        }
        s.frames = 1;
    }
    return s;
}

// The name by which a run in folder (which ends in a separator) reaches s:
// its display name, linked there to the source's file, so that every line
// that the run prints names the source as the command line run beside the
// user's own file does, and never the private folder. Its full name when
// the display name cannot stand there: a name that the run writes (its
// working files, the image, a preview's output files) or hides its copies
// under, one that another source of the run took, or one that no link can
// be made for.
std::string run_name(const source& s, const std::string& folder) {
    const std::string& name = s.name;
    const bool usable = !name.empty() && name[0] != '.' && name.rfind("frame", 0) != 0 &&
                        name.find_first_of("/\\") == std::string::npos && name != image_file_name &&
                        name != coalesced_gif_name && name != "output.txt" && name != "errors.txt";
    if (usable && link_file(s.file, folder + name)) return name;
    return s.file;
}

// The words that name a source on reelpack's command line, by the name a
// run reaches it by: the first one's name, a later one's -then=.
std::string source_word(const source& s, const std::string& name, bool first) {
    const std::string word = s.kind == "still" ? literal_pattern(name).text() : name;
    return first ? word : "-then=" + word;
}

std::string shown_word(const source& s, bool first) {
    const std::string name = s.kind == "still" ? literal_pattern(s.name).text() : s.name;
    return shell_word(first ? name : "-then=" + name);
}

// Runs reelpack with args in folder, its output to files there; true when
// it made an image. error gets its standard error.
bool run_own_program(const std::string& program, const std::vector<std::string>& args, const std::string& folder,
                     std::string& error) {
    new_file output(folder + "output.txt");
    new_file errors(folder + "errors.txt");
    program_io io;
    io.in = program_io::input::null;
    io.output = output.descriptor();
    io.error = errors.descriptor();
    io.cwd = folder;
    const program_outcome outcome = run_program({"reelpack", program, "reelpack", {}}, args, io);
    error = file_text(errors.temp_name());
    return succeeded(outcome);
}

}  // namespace

void studio_api::add_given_file(const std::string& name) {
    std::string base = name;
    const std::size_t slash = base.find_last_of("/\\");
    if (slash != std::string::npos) base = base.substr(slash + 1);
    source s = read_source(name, base, state_->programs);
    std::lock_guard<std::mutex> lock(state_->mutex);
    s.id = "s" + std::to_string(state_->next_source++);
    state_->sources.push_back(std::move(s));
    state_->file_given = true;
}

http_response studio_api::handle(http_request& request) {
    state& st = *state_;
    if (std::optional<refusal> refused = refuse_request(request, st.setup.secret, st.setup.port)) {
        if (request.path.rfind("/api/", 0) == 0) return error_answer(refused->status, refused->text);
        http_response response;
        response.status = refused->status;
        response.content_type = "text/plain";
        response.body = refused->text;
        return response;
    }
    {
        std::lock_guard<std::mutex> lock(st.mutex);
        st.last_request = clock::now();
    }
    const std::string& path = request.path;
    const std::string& method = request.method;
    const bool get = method == "GET" || method == "HEAD";

    try {
        if (path == "/" && get) {
            if (!request.query_value("key").empty()) {
                // The first address: the key becomes the cookie, and the
                // browser goes on to the address without it. Not by a
                // redirect: the browser comes here from the opening page,
                // a file, so a redirect would still be a step of a
                // navigation from another site, which gets no SameSite=
                // Strict cookie, and the page would be refused. A page of
                // this address that moves on is a step of its own site.
                http_response response;
                response.content_type = "text/html; charset=utf-8";
                response.body = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n"
                                "<meta http-equiv=\"refresh\" content=\"0;url=/\">\n"
                                "<title>reelpack studio</title></head>\n"
                                "<body><p><a href=\"/\">Open the studio</a></p></body></html>\n";
                response.headers.emplace_back("Set-Cookie", std::string(studio_cookie_name) + "=" + st.setup.secret +
                                                                "; Path=/; HttpOnly; SameSite=Strict");
                response.headers.emplace_back("Content-Security-Policy",
                                              "default-src 'none'; base-uri 'none'; form-action 'none'; "
                                              "frame-ancestors 'none'");
                response.headers.emplace_back("X-Content-Type-Options", "nosniff");
                response.headers.emplace_back("X-Frame-Options", "DENY");
                response.headers.emplace_back("Cache-Control", "no-store");
                response.headers.emplace_back("Referrer-Policy", "no-referrer");
                return response;
            }
            http_response response;
            response.content_type = "text/html; charset=utf-8";
            response.body = studio_page();
            page_headers(response);
            return response;
        }
        if (path == "/studio.js" && get && !studio_script().empty()) {
            http_response response;
            response.content_type = "text/javascript; charset=utf-8";
            response.body = studio_script();
            page_headers(response);
            return response;
        }
        if (path == "/player.html" && get) {
            // The player page carries its own policy; the studio's page
            // frames it, so it may be framed by its own origin only.
            http_response response;
            response.content_type = "text/html; charset=utf-8";
            response.body = player_page();
            response.headers.emplace_back("X-Content-Type-Options", "nosniff");
            response.headers.emplace_back("X-Frame-Options", "SAMEORIGIN");
            response.headers.emplace_back("Referrer-Policy", "no-referrer");
            response.headers.emplace_back("Cache-Control", "no-store");
            return response;
        }
        if (path.rfind("/api/", 0) != 0) {
            http_response response;
            response.status = 404;
            response.content_type = "text/plain";
            response.body = "not found";
            return response;
        }

        if (path == "/api/state" && get) {
            std::lock_guard<std::mutex> lock(st.mutex);
            std::string sources = "[";
            for (std::size_t i = 0; i < st.sources.size(); ++i)
            {
                if (i > 0) sources += ',';
                sources += source_json(st.sources[i], false);
            }
            sources += "]";
            const bool existing = !st.setup.save_folder.empty() &&
                                  entry_at(st.setup.save_folder + image_file_name) != entry_kind::none;
            return json_answer(200, json_object()
                                        .raw("folder", st.setup.save_folder.empty()
                                                           ? "null"
                                                           : json_string(st.setup.save_folder.substr(
                                                                 0, st.setup.save_folder.size() - 1)))
                                        .raw("existing", json_bool(existing))
                                        .raw("sources", sources)
                                        .raw("building", json_bool(st.build_running))
                                        .raw("upload_limit", json_integer(static_cast<std::int64_t>(st.setup.upload_limit)))
                                        .raw("file_given", json_bool(st.file_given))
                                        .str());
        }

        if (path == "/api/sources" && method == "POST") return upload(request);

        if (path.rfind("/api/sources/", 0) == 0 && method == "DELETE") {
            const std::string id = path.substr(std::string("/api/sources/").size());
            std::lock_guard<std::mutex> lock(st.mutex);
            auto found = std::find_if(st.sources.begin(), st.sources.end(), [&](const source& s) { return s.id == id; });
            if (found == st.sources.end()) return error_answer(404, "no such source");
            // An upload's file goes with it; the file given stays where it is.
            if (found->file.rfind(st.setup.private_folder, 0) == 0 && !st.build_running) remove_quietly(found->file);
            st.sources.erase(found);
            return json_answer(200, "{}");
        }

        if (path == "/api/preview" && method == "POST") return preview(request);
        if (path == "/api/build" && method == "POST") return start_build(request);
        if (path == "/api/build" && get) return build_report();

        if (path == "/api/result" && get) {
            std::lock_guard<std::mutex> lock(st.mutex);
            if (!st.current || st.current->state != "done") return error_answer(404, "no image has been built");
            const std::string image = st.current->folder + image_file_name;
            http_response response;
            response.content_type = "application/octet-stream";
            response.file = image;
            response.file_size = input_file(image).size();
            response.headers.emplace_back("Content-Disposition", "attachment; filename=\"boot_animation.img\"");
            response.headers.emplace_back("Cache-Control", "no-store");
            return response;
        }

        if (path == "/api/save" && method == "POST") return save(request);

        if (path == "/api/quit" && method == "POST") {
            quit_ = true;
            return json_answer(200, "{}");
        }
        return error_answer(404, "not found");
    } catch (const run_failure& failure) {
        return error_answer(500, failure_text(failure));
    } catch (const std::exception& error) {
        return error_answer(500, std::string("internal error: ") + error.what());
    }
}

http_response studio_api::upload(http_request& request) {
    state& st = *state_;
    const std::uint64_t limit = st.setup.upload_limit;
    const std::string length = request.header("Content-Length");
    if (!length.empty()) {
        // A length past the limit is refused before a byte is read.
        std::uint64_t declared = 0;
        bool number = length.size() <= 20;
        for (char c : length) {
            if (c < '0' || c > '9') number = false;
            if (number) declared = declared * 10 + static_cast<std::uint64_t>(c - '0');
        }
        if (!number) return error_answer(400, "the upload's length is no number");
        if (declared > limit)
            return error_answer(413, "the file is larger than the studio takes (" + std::to_string(limit) + " bytes)");
    }
    int number = 0;
    {
        std::lock_guard<std::mutex> lock(st.mutex);
        number = st.next_source++;
    }
    const std::string id = "s" + std::to_string(number);
    const std::string name = display_name(request.header("X-File-Name"), "source-" + std::to_string(number));
    const std::string file = st.setup.private_folder + "source-" + std::to_string(number) + "." + upload_ending(name);
    {
        // Written under a temporary name, piece by piece as it arrives, and
        // given its name only when it is whole and within the limit.
        new_file upload(file);
        std::uint64_t received = 0;
        bool too_large = false;
        const bool read = request.read_body([&](const char* data, std::size_t size) {
            if (received + size > limit) {
                too_large = true;
                return false;
            }
            received += size;
            upload.append(reinterpret_cast<const std::uint8_t*>(data), size);
            return true;
        });
        if (too_large)
            return error_answer(413, "the file is larger than the studio takes (" + std::to_string(limit) + " bytes)");
        if (!read) return error_answer(400, "the upload did not arrive whole");
        if (received == 0) return error_answer(400, "the file is empty");
        upload.commit_new();
    }
    // The copy carries the time of the user's file, which gzip stores in
    // each frame: so the image is the one that the command line makes from
    // the file itself.
    if (const std::optional<std::int64_t> modified = whole_number(request.header("X-File-Modified"))) {
        try {
            set_modification_time(file, *modified);
        } catch (const run_failure& failure) {
            remove_quietly(file);
            return error_answer(500, failure_text(failure));
        }
    }
    try {
        source s = read_source(file, name, st.programs);
        s.id = id;
        std::lock_guard<std::mutex> lock(st.mutex);
        st.sources.push_back(s);
        return json_answer(200, source_json(s, false));
    } catch (const run_failure& failure) {
        remove_quietly(file);
        return error_answer(400, failure_text(failure));
    }
}

// The sources and words of a request for a build or a preview, checked:
// the arguments after reelpack's name, or the answer that refuses them.
struct studio_api::run_request {
    std::vector<source> sources;
    std::vector<std::string> words;
    bool strip = false;
    json_value body;
};

std::optional<http_response> studio_api::read_run_request(http_request& request, run_request& run, bool one_source) {
    state& st = *state_;
    const std::optional<std::string> body = small_body(request, studio_json_limit);
    if (!body) return error_answer(413, "the request is larger than the studio takes");
    std::optional<json_value> json = read_json(*body);
    if (!json || json->type != json_value::kind::object) return error_answer(400, "the request is no JSON object");
    run.body = *json;
    std::vector<std::string> ids;
    if (one_source) {
        const json_value* id = json->member("source");
        if (!id || id->type != json_value::kind::string) return error_answer(400, "the request names no source");
        ids.push_back(id->text);
    } else {
        const std::optional<std::vector<std::string>> list = string_list(json->member("sources"));
        if (!list || list->empty()) return error_answer(400, "the request names no sources");
        ids = *list;
    }
    const std::optional<std::vector<std::string>> words = string_list(json->member("words"));
    if (!words) return error_answer(400, "words must be a list of strings");
    if (std::optional<std::string> refused = refuse_words(*words)) return error_answer(400, *refused);
    run.words = *words;
    run.strip = strip_size(*json);
    std::lock_guard<std::mutex> lock(st.mutex);
    for (const std::string& id : ids) {
        const source* s = st.find_source(id);
        if (!s) return error_answer(400, "no source " + id);
        run.sources.push_back(*s);
    }
    return std::nullopt;
}

http_response studio_api::preview(http_request& request) {
    state& st = *state_;
    run_request run;
    if (std::optional<http_response> refused = read_run_request(request, run, true)) return *refused;
    const source& s = run.sources.front();
    // The frame as the build converts it: the same run of reelpack, on
    // this source alone, without compression, and without what only
    // orders the records (the repeats, the reverse) or speeds the run.
    // args[1], the source, is its name in the preview's folder, once that is made.
    std::vector<std::string> args = {input_type_word_for(s.kind, run.strip), s.id};
    for (const std::string& word : run.words) {
        if (word == "-reverse" || word == "-boomerang" || word == "-parallel" || word == "-nocompress" ||
            word.rfind("-hold=", 0) == 0)
            continue;
        // A clip's frame is the first of a window that starts at the time
        // asked for.
        if (s.kind == "clip" && (word.rfind("-start=", 0) == 0 || word.rfind("-duration=", 0) == 0)) continue;
        args.push_back(word);
    }
    std::int64_t frame = 0;
    if (s.kind == "clip") {
        const double time = std::max(0.0, number_member(run.body, "time").value_or(0.0));
        args.push_back("-start=" + seconds_word(time));
        // One frame's length at the rate the run takes: -fps or the clip's.
        double rate = s.rate.value_or(25.0);
        for (const std::string& word : run.words)
            if (word.rfind("-fps=", 0) == 0) rate = std::stod(word.substr(5));
        args.push_back("-duration=" + seconds_word(std::max(0.001, 0.999 / rate)));
    } else {
        // Within what a whole number holds (a larger double would not
        // convert); no source has a billion frames.
        frame = static_cast<std::int64_t>(std::clamp(number_member(run.body, "frame").value_or(0.0), 0.0, 1e9));
    }
    args.push_back("-nocompress");

    std::string key;
    for (const std::string& arg : args) key += arg + '\n';
    std::string folder;
    std::string error;
    {
        std::lock_guard<std::mutex> programs(st.programs);
        {
            std::lock_guard<std::mutex> lock(st.mutex);
            auto found = st.previews.find(key);
            if (found != st.previews.end()) folder = found->second;
        }
        if (folder.empty()) {
            folder = st.new_folder("preview");
            args[1] = source_word(s, run_name(s, folder), true);
            const bool made = run_own_program(st.setup.own_program, args, folder, error);
            if (!made) {
                remove_tree_quietly(folder.substr(0, folder.size() - 1));
                return error_answer(400, error.empty() ? "reelpack: the preview could not be made" : error);
            }
            std::lock_guard<std::mutex> lock(st.mutex);
            st.previews[key] = folder;
            st.preview_order.push_back(key);
            // A few previews are kept, for going back and forth; the oldest
            // goes.
            while (st.preview_order.size() > 8) {
                const std::string old = st.preview_order.front();
                st.preview_order.erase(st.preview_order.begin());
                const std::string old_folder = st.previews[old];
                st.previews.erase(old);
                remove_tree_quietly(old_folder.substr(0, old_folder.size() - 1));
            }
        }
    }
    const std::string name = folder + std::string(raw_frame_prefix) + std::to_string(frame) + std::string(raw_frame_suffix);
    if (entry_at(name) != entry_kind::regular) return error_answer(400, "the source has no frame " + std::to_string(frame));
    http_response response;
    response.content_type = "application/octet-stream";
    response.body = file_text(name, 64 << 20);
    const std::size_t pixels = response.body.size() / screen_pixel_bytes;
    const std::size_t height = pixels / screen_width;
    response.headers.emplace_back("X-Width", std::to_string(screen_width));
    response.headers.emplace_back("X-Height", std::to_string(height));
    response.headers.emplace_back("Cache-Control", "no-store");
    return response;
}

http_response studio_api::start_build(http_request& request) {
    state& st = *state_;
    run_request run;
    if (std::optional<http_response> refused = read_run_request(request, run, false)) return *refused;
    std::string command = "reelpack " + input_type_word_for(run.sources.front().kind, run.strip);
    for (std::size_t i = 0; i < run.sources.size(); ++i) {
        // The flags stand after the first source; the later sources after
        // them, as -then= words.
        if (i == 1)
            for (const std::string& word : run.words) command += " " + shell_word(word);
        command += " " + shown_word(run.sources[i], i == 0);
    }
    if (run.sources.size() == 1)
        for (const std::string& word : run.words) command += " " + shell_word(word);

    std::vector<std::string> args;
    std::unique_ptr<state::build> old;
    {
        std::lock_guard<std::mutex> lock(st.mutex);
        if (st.build_running) return error_answer(409, "a build is running");
        st.build_running = true;
        old = std::move(st.current);
    }
    if (old && old->thread.joinable()) old->thread.join();
    if (old) remove_tree_quietly(old->folder.substr(0, old->folder.size() - 1));

    auto build = std::make_unique<state::build>();
    try {
        build->folder = st.new_folder("build");
        build->command = command;
        // The same words as the command, the sources by their names in the
        // build's folder.
        args = {input_type_word_for(run.sources.front().kind, run.strip)};
        for (std::size_t i = 0; i < run.sources.size(); ++i) {
            if (i == 1) args.insert(args.end(), run.words.begin(), run.words.end());
            args.push_back(source_word(run.sources[i], run_name(run.sources[i], build->folder), i == 0));
        }
        if (run.sources.size() == 1) args.insert(args.end(), run.words.begin(), run.words.end());
        build->output = std::make_unique<new_file>(build->folder.substr(0, build->folder.size() - 1) + ".output");
        build->error = std::make_unique<new_file>(build->folder.substr(0, build->folder.size() - 1) + ".errors");
        // Each stage of the run says a line a frame, so the source's own
        // frame count is a stage's total: known for one source whose
        // frames no word changes (-fps, -start and -duration do, and with
        // -then each part's stages count that part's frames alone).
        const bool counted = std::none_of(run.words.begin(), run.words.end(), [](const std::string& word) {
            return word.rfind("-fps=", 0) == 0 || word.rfind("-start=", 0) == 0 || word.rfind("-duration=", 0) == 0;
        });
        if (counted && run.sources.size() == 1) build->total = run.sources.front().frames;
    } catch (...) {
        std::lock_guard<std::mutex> lock(st.mutex);
        st.build_running = false;
        throw;
    }
    state::build* running = build.get();
    const std::string program = st.setup.own_program;
    // The build is made current and its thread started under the lock: a
    // build that ends at once (its thread's last step takes the lock) is
    // not replaced by the next one before its thread is stored.
    std::lock_guard<std::mutex> current_lock(st.mutex);
    st.current = std::move(build);
    try {
        running->thread = std::thread([&st, running, program, args] {
            // The child is started and waited for by this thread alone (it
            // dies with the thread that started it).
            std::optional<program_outcome> outcome;
            try {
                program_io io;
                io.in = program_io::input::null;
                io.output = running->output->descriptor();
                io.error = running->error->descriptor();
                io.cwd = running->folder;
                started_program started;
                {
                    std::lock_guard<std::mutex> programs(st.programs);
                    started = start_program({"reelpack", program, "reelpack", {}}, args, io);
                }
                while (!outcome) {
                    if (running->stop) {
                        stop_program(started.child);
                        outcome = program_outcome{};
                        break;
                    }
                    outcome = wait_program_until(started.child, clock::now() + std::chrono::milliseconds(100));
                }
            } catch (const run_failure& failure) {
                const std::string text = failure_text(failure) + "\n";
                try {
                    running->error->append(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
                } catch (const run_failure&) {
                }
            }
            std::lock_guard<std::mutex> lock(st.mutex);
            if (outcome && outcome->exited) running->status = outcome->exit_code;
            else if (outcome) running->status = 128 + outcome->signal;
            const bool made = outcome && succeeded(*outcome) &&
                              entry_at(running->folder + image_file_name) == entry_kind::regular;
            running->state = made ? "done" : "failed";
            st.build_running = false;
        });
    } catch (...) {
        running->state = "failed";
        st.build_running = false;
        throw;
    }
    return json_answer(202, json_object().text("command", command).str());
}

http_response studio_api::build_report() {
    state& st = *state_;
    std::lock_guard<std::mutex> lock(st.mutex);
    if (!st.current)
        return json_answer(200, json_object()
                                    .text("state", "idle")
                                    .text("transcript", "")
                                    .text("error", "")
                                    .raw("status", "null")
                                    .text("command", "")
                                    .raw("frames", "0")
                                    .raw("bytes", "0")
                                    .raw("preload", "0")
                                    .raw("progress", "{\"done\":0,\"total\":null}")
                                    .str());
    const state::build& build = *st.current;
    const std::string transcript = file_text(build.output->temp_name());
    const std::string error = file_text(build.error->temp_name());
    std::int64_t done = stage_progress(transcript);
    if (build.total) done = std::min(done, *build.total);
    std::int64_t frames = 0, bytes = 0, preload = 0;
    if (build.state == "done") {
        try {
            input_file image(build.folder + image_file_name);
            bytes = static_cast<std::int64_t>(image.size());
            std::uint8_t header[image_header_size] = {};
            if (image.size() >= image_header_size) {
                image.read_at(0, header, sizeof header);
                const std::int64_t last = static_cast<std::int32_t>(header[0] | header[1] << 8 | header[2] << 16 |
                                                                    static_cast<std::uint32_t>(header[3]) << 24);
                frames = image.size() > image_header_size ? last + 1 : 0;
                preload = header[nopreload_offset] == 0 ? bytes : 0;
            }
        } catch (const run_failure&) {
        }
    }
    const std::string progress =
        json_object().raw("done", json_integer(done)).raw("total", json_integer(build.total)).str();
    return json_answer(200, json_object()
                                .text("state", build.state)
                                .text("transcript", transcript)
                                .text("error", error)
                                .raw("status", build.status ? std::to_string(*build.status) : "null")
                                .text("command", build.command)
                                .raw("frames", json_integer(frames))
                                .raw("bytes", json_integer(bytes))
                                .raw("preload", json_integer(preload))
                                .raw("progress", progress)
                                .str());
}

http_response studio_api::save(http_request& request) {
    state& st = *state_;
    const std::optional<std::string> body = small_body(request, studio_json_limit);
    if (!body) return error_answer(413, "the request is larger than the studio takes");
    const std::optional<json_value> json = read_json(*body);
    if (!json || json->type != json_value::kind::object) return error_answer(400, "the request is no JSON object");
    const json_value* replace_value = json->member("replace");
    const bool replace = replace_value && replace_value->type == json_value::kind::boolean && replace_value->text == "true";
    std::string image;
    {
        std::lock_guard<std::mutex> lock(st.mutex);
        if (st.setup.save_folder.empty()) return error_answer(404, "the studio was started in no folder");
        if (!st.current || st.current->state != "done") return error_answer(404, "no image has been built");
        image = st.current->folder + image_file_name;
    }
    const std::string target = st.setup.save_folder + image_file_name;
    if (!replace && entry_at(target) != entry_kind::none) return error_answer(409, "exists");
    // Written under a temporary name beside the target and renamed: the
    // name never holds half an image.
    input_file in(image);
    new_file out(target);
    append_copy(in, out, static_cast<std::int64_t>(in.size()));
    if (replace)
        out.commit_replacing();
    else
        out.commit_new();
    return json_answer(200, json_object().text("saved", target).str());
}

}  // namespace reelpack

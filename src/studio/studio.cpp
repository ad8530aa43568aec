#include "studio/studio.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <thread>

#include "cli/command_line_words.h"
#include "console/exit_status.h"
#include "console/messages.h"
#include "console/quoted_text.h"
#include "console/run_failure.h"
#include "files/directories.h"
#include "files/file_status.h"
#include "files/path_names.h"
#include "files/private_files.h"
#include "files/working_directory.h"
#include "os/interrupt.h"
#include "os/own_program.h"
#include "process/open_browser.h"
#include "process/program.h"
#include "studio/studio_api.h"
#include "studio/studio_http.h"
#include "studio/studio_security.h"

namespace reelpack {

namespace {

// The largest upload: a clip of a few minutes, or many GIFs' worth.
constexpr std::uint64_t default_upload_limit = std::uint64_t{4} << 30;
// The studio ends after this long with no request from a page (an open
// page asks for the state every few seconds).
constexpr std::chrono::seconds default_idle_time{30 * 60};
// How long the studio's end waits for the connections still open: longer
// than a request of the page takes, and than the library waits for a
// piece of one (five seconds).
constexpr std::chrono::seconds connection_wait{15};

// For the tests alone, shorter limits than the studio's own:
// REELPACK_STUDIO_UPLOAD_LIMIT (bytes) and REELPACK_STUDIO_IDLE_SECONDS.
std::optional<std::uint64_t> test_setting(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    std::uint64_t number = 0;
    for (const char* c = value; *c; ++c) {
        if (*c < '0' || *c > '9' || number > (std::uint64_t{1} << 50)) return std::nullopt;
        number = number * 10 + static_cast<std::uint64_t>(*c - '0');
    }
    return number;
}

// The page that the browser is sent to open: it goes on to the address
// with the key, which the studio then keeps in a cookie. The browser's
// command line holds only this file's name.
std::string opening_page(const std::string& address) {
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n"
           "<meta http-equiv=\"refresh\" content=\"0;url=" +
           address +
           "\">\n<title>reelpack studio</title></head>\n"
           "<body><p><a href=\"" +
           address + "\">Open the studio</a></p></body></html>\n";
}

// The folder that FILE stands in (or the current one), by its full name
// with a separator.
std::string folder_of(const std::string& file) {
    const std::size_t separator = last_separator(file);
    std::string folder = separator == std::string::npos ? "" : file.substr(0, separator + 1);
    if (folder.empty() || !is_absolute_name(folder)) {
        std::string here = current_working_directory();
        if (!here.empty() && !is_path_separator(here.back())) here += path_separator();
        folder = here + folder;
    }
    return folder;
}

}  // namespace

studio_command_line parse_studio_words(const std::vector<std::string>& words) {
    studio_command_line line;
    studio_options options;
    bool file_seen = false;
    const std::string port_prefix = std::string(port_word) + "=";
    for (const std::string& word : words) {
        if (word == no_browser_word) {
            options.open_browser = false;
        } else if (word.rfind(port_prefix, 0) == 0) {
            const std::string value = word.substr(port_prefix.size());
            int port = 0;
            bool number = !value.empty() && value.size() <= 5;
            for (char c : value) {
                if (c < '0' || c > '9') number = false;
                if (number) port = port * 10 + (c - '0');
            }
            if (!number || port > 65535) {
                line.refusal = quoted(word) + ": the port must be a whole number from 0 to 65535 (0: a free one)";
                return line;
            }
            options.port = port;
        } else if (!word.empty() && word[0] == '-' && word.rfind("./", 0) != 0) {
            line.refusal = quoted(word) + " is no word of --studio (it takes a source's name, --no-browser and "
                                          "--port=N)";
            return line;
        } else if (file_seen) {
            line.refusal = "--studio takes one source; more can be added in the page";
            return line;
        } else {
            options.file = word;
            file_seen = true;
        }
    }
    line.options = options;
    return line;
}

int run_studio(const std::vector<std::string>& words) {
    const studio_command_line line = parse_studio_words(words);
    if (!line.options) {
        report_error(line.refusal);
        return exit_usage;
    }
    const studio_options& options = *line.options;
    std::string private_folder;
    int status = exit_failure;
    try {
        if (!options.file.empty() && entry_at(options.file) != entry_kind::regular)
            throw run_failure(quoted(options.file) + " is no file");
        const std::optional<std::string> secret = make_studio_secret();
        if (!secret) throw run_failure("the system gives no random bytes for the studio's secret");
        const std::string program = own_program_file();
        if (program.empty()) throw run_failure("cannot tell where reelpack's own program file is");

        install_interrupt_handlers();
        private_folder = make_unique_directory(temporary_folder() + "reelpack-studio-");
        // By its full name (TMPDIR may be relative): builds and previews
        // run in folders of their own and are given their sources by it.
        if (!is_absolute_name(private_folder)) private_folder = folder_of("") + private_folder;
        studio_setup setup;
        setup.private_folder = private_folder + path_separator();
        setup.save_folder = folder_of(options.file);
        setup.secret = *secret;
        setup.upload_limit = test_setting("REELPACK_STUDIO_UPLOAD_LIMIT").value_or(default_upload_limit);
        setup.own_program = program;
        const std::chrono::seconds idle_time{
            test_setting("REELPACK_STUDIO_IDLE_SECONDS").value_or(static_cast<std::uint64_t>(default_idle_time.count()))};

        // The server answers through api once it is made; the port is
        // known once the socket is bound, before the first request.
        std::unique_ptr<studio_api> api;
        http_server server([&api](http_request& request) { return api->handle(request); },
                           setup.upload_limit);
        const int port = server.bind_loopback(options.port);
        if (port == 0)
            throw run_failure(options.port ? "cannot serve on 127.0.0.1 port " + std::to_string(options.port)
                                           : "cannot serve on 127.0.0.1");
        setup.port = port;
        api = std::make_unique<studio_api>(setup);
        // The file given is read before the first request is taken.
        if (!options.file.empty()) {
            std::string full = options.file;
            if (!is_absolute_name(full)) full = folder_of(options.file) + full.substr(last_separator(full) + 1);
            api->add_given_file(full);
        }

        const std::string address = "http://127.0.0.1:" + std::to_string(port) + "/?key=" + setup.secret;
        const std::string opener = setup.private_folder + "open.html";
        write_private_file(opener, opening_page(address));

        // The socket listens already: a request that comes before the
        // server thread runs waits for it.
        print_line("Studio: " + address);
        print_line("Press Ctrl-C to stop.");
        flush_output();
        std::atomic<bool> served{false};
        std::thread serving([&server, &served] {
            server.serve();
            served = true;
        });
        // Until the server runs, a stop would not reach it.
        while (!server.serving() && !served) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!server.serving() && served) {
            serving.join();
            throw run_failure("cannot serve on 127.0.0.1 port " + std::to_string(port));
        }
        // However the loop below ends, the server stops and its thread is
        // joined before anything it uses goes.
        struct serving_guard {
            http_server& server;
            std::thread& thread;
            ~serving_guard() {
                if (!thread.joinable()) return;
                server.stop();
                thread.join();
            }
        } guard{server, serving};

        // The browser is the user's: it is asked to open the page and left
        // alone, also when the studio ends.
        if (options.open_browser) open_in_browser(opener);

        // Until Ctrl-C, the page's Quit or the idle time.
        while (!interrupting_signal() && !api->quit_asked() &&
               std::chrono::steady_clock::now() - api->last_request() < idle_time)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        server.stop();
        // The server ends once its open connections are answered. A
        // client that sends its request a little at a time (the library
        // waits a few seconds for each piece, however long the whole
        // takes) would keep it, and the studio, from ending for ever:
        // after a while the studio ends without it, its folder removed.
        const auto last_wait = std::chrono::steady_clock::now() + connection_wait;
        while (!served && std::chrono::steady_clock::now() < last_wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!served) {
            api->stop_build();
            remove_tree_quietly(private_folder);
            flush_output();
            if (int signal_number = interrupting_signal()) end_by_signal(signal_number);
            std::_Exit(exit_answered);
        }
        serving.join();
        api->stop_build();
        api.reset();
        status = exit_answered;
    } catch (const run_failure& failure) {
        report_failure(failure);
    } catch (const std::exception& error) {
        report_error(std::string("internal error: ") + error.what());
    }
    if (!private_folder.empty()) remove_tree_quietly(private_folder);
    if (int signal_number = interrupting_signal()) end_by_signal(signal_number);
    return status;
}

}  // namespace reelpack

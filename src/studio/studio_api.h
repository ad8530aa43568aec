// What the studio's server answers: the page and its scripts, and the API
// under /api/ (the sources, a preview, the build, its result and saving
// it), each request first checked for the secret, the Host and the Origin.
// The studio's files are all in its private folder; nothing that a request
// says names a path.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "studio/studio_http.h"

namespace reelpack {

struct studio_setup {
    std::string private_folder;  // with a separator at the end
    std::string save_folder;     // where Save writes, with a separator; empty: none
    std::string secret;
    int port = 0;
    std::uint64_t upload_limit = 0;
    std::string own_program;     // reelpack's own file, which builds and previews run
};

// The largest JSON body that the API takes.
inline constexpr std::size_t studio_json_limit = 64 * 1024;

class studio_api {
public:
    explicit studio_api(studio_setup setup);
    // Stops a running build and waits for it.
    ~studio_api();
    studio_api(const studio_api&) = delete;
    studio_api& operator=(const studio_api&) = delete;

    // Adds the file given on the command line as the first source; throws
    // run_failure with the command line's message when it is no source.
    void add_given_file(const std::string& name);

    http_response handle(http_request& request);

    // POST /api/quit has been answered.
    bool quit_asked() const { return quit_.load(); }
    // When the last request that carried the secret came.
    std::chrono::steady_clock::time_point last_request() const;

    // Stops a running build (its child asked to stop) and waits for it.
    void stop_build();

private:
    struct state;
    struct run_request;
    http_response upload(http_request& request);
    std::optional<http_response> read_run_request(http_request& request, run_request& run, bool one_source);
    http_response preview(http_request& request);
    http_response start_build(http_request& request);
    http_response build_report();
    http_response save(http_request& request);

    std::unique_ptr<state> state_;
    std::atomic<bool> quit_{false};
};

}  // namespace reelpack

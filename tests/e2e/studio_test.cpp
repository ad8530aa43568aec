// reelpack --studio, talked to over HTTP on 127.0.0.1 as a page would: the
// line that it starts with, the requests that it refuses (no secret, a
// wrong one, a foreign Host or Origin, paths in URLs and names, uploads
// past the limit, words that are no flags, a second build), the listening
// socket, the preview and the build against the command line's own frames
// and image, Save, and its end by Quit, Ctrl-C and the idle time, each with
// its private folder gone. The user's folder holds only what Save wrote.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "support/e2e.h"
#include "support/time_limit.h"

namespace {

// text as a JSON string's content: quotes, backslashes and line ends
// escaped, as the studio's answers write them.
std::string json_text(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        if (c == '"' || c == '\\') escaped += '\\';
        if (c == '\n') {
            escaped += "\\n";
            continue;
        }
        escaped += c;
    }
    return escaped;
}

using namespace e2e;
using namespace std::chrono_literals;

struct http_answer {
    int status = 0;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
};

// One request on a connection of its own, written exactly as given (the
// studio closes each connection after its answer); the answer read to the
// end. A failed connection or a garbled answer fails the test.
http_answer send_raw(int port, const std::string& request) {
    http_answer answer;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval timeout{60, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        ADD_FAILURE() << "cannot connect to 127.0.0.1:" << port << ": " << std::strerror(errno);
        return answer;
    }
    std::size_t sent = 0;
    while (sent < request.size()) {
        const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;  // the server may stop reading a refused body
        sent += static_cast<std::size_t>(n);
    }
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    const std::size_t end = text.find("\r\n\r\n");
    if (text.rfind("HTTP/1.1 ", 0) != 0 || end == std::string::npos) {
        ADD_FAILURE() << "no HTTP answer: " << text.substr(0, 200);
        return answer;
    }
    answer.status = std::atoi(text.c_str() + 9);
    std::istringstream lines(text.substr(0, end));
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string name = line.substr(0, colon);
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        answer.headers[name] = line.substr(colon + 2);
    }
    answer.body = text.substr(end + 4);
    return answer;
}

std::string header_of(const http_answer& answer, const std::string& name) {
    auto found = answer.headers.find(name);
    return found == answer.headers.end() ? "" : found->second;
}

// A running studio: its process, the port and secret of its first line,
// its private folder (the one entry of the temporary folder it was given).
class studio_run {
public:
    studio_run(const fs::path& cwd, std::vector<std::string> words, std::map<std::string, std::string> env = {},
               std::vector<fs::path> path_prefix = {}) {
        run_options options;
        options.cwd = cwd;
        env.emplace("TMPDIR", tmp_.path.string());
        options.env = env;
        options.path_prefix = std::move(path_prefix);
        words.insert(words.begin(), {reelpack_binary(), "--studio"});
        pid_ = start(reelpack_binary(), words, options, logs_.path);
        // The first line, once it is there.
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < deadline) {
            const std::string out = read_file(logs_.path / "out.txt");
            if (out.find("Press Ctrl-C to stop.\n") != std::string::npos) {
                first_lines_ = out;
                break;
            }
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                ended_status_ = status;
                break;
            }
            std::this_thread::sleep_for(20ms);
        }
        const std::string prefix = "Studio: http://127.0.0.1:";
        if (first_lines_.rfind(prefix, 0) == 0) {
            port_ = std::atoi(first_lines_.c_str() + prefix.size());
            const std::size_t key = first_lines_.find("/?key=");
            const std::size_t end = first_lines_.find('\n');
            if (key != std::string::npos && end != std::string::npos) secret_ = first_lines_.substr(key + 6, end - key - 6);
        }
        for (const auto& entry : fs::directory_iterator(tmp_.path)) folder_ = entry.path();
    }
    ~studio_run() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            try {
                wait_or_kill(pid_, "the studio");
            } catch (...) {
            }
        }
    }

    bool started() const { return port_ > 0 && secret_.size() == 64; }
    const std::string& first_lines() const { return first_lines_; }
    const std::string& secret() const { return secret_; }
    int port() const { return port_; }
    const fs::path& folder() const { return folder_; }
    const fs::path& temporary() const { return tmp_.path; }
    pid_t pid() const { return pid_; }
    std::string errors() const { return read_file(logs_.path / "err.txt"); }

    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }

    // A request as the page sends it: the cookie, and for POST and DELETE
    // the page's Origin.
    http_answer ask(const std::string& method, const std::string& target, const std::string& body = "",
                    const std::string& extra_headers = "") const {
        std::string request = method + " " + target + " HTTP/1.1\r\nHost: " + host() +
                              "\r\nCookie: reelpack_studio=" + secret_ + "\r\n";
        if (method == "POST" || method == "DELETE") request += "Origin: http://" + host() + "\r\n";
        request += extra_headers;
        if (method == "POST" || method == "DELETE") request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        return send_raw(port_, request + "\r\n" + body);
    }

    // The wait status once the studio has ended (it is not killed).
    int wait_for_end() {
        const int status = wait_or_kill(pid_, "the studio", 60s);
        pid_ = -1;
        return status;
    }

    // GET /api/build until its state is no longer "running".
    std::string wait_for_build() const {
        const auto deadline = std::chrono::steady_clock::now() + 120s;
        std::string report;
        while (std::chrono::steady_clock::now() < deadline) {
            report = ask("GET", "/api/build").body;
            if (report.find("\"state\":\"running\"") == std::string::npos) return report;
            std::this_thread::sleep_for(50ms);
        }
        ADD_FAILURE() << "the build did not end: " << report;
        return report;
    }

private:
    scratch_dir tmp_;
    scratch_dir logs_;
    pid_t pid_ = -1;
    int ended_status_ = 0;
    std::string first_lines_;
    std::string secret_;
    int port_ = 0;
    fs::path folder_;
};

std::string upload_request(const studio_run& studio, const std::string& name, const std::string& bytes,
                           const std::string& extra_headers = "") {
    return "POST /api/sources HTTP/1.1\r\nHost: " + studio.host() + "\r\nCookie: reelpack_studio=" + studio.secret() +
           "\r\nOrigin: http://" + studio.host() + "\r\nX-File-Name: " + name + "\r\n" + extra_headers +
           "Content-Length: " + std::to_string(bytes.size()) + "\r\n\r\n" + bytes;
}

// The modification time of path in milliseconds since 1970, as a browser
// gives it for a file (File.lastModified).
std::int64_t modified_milliseconds(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}

// An upload of the file at path as a page sends it: its name and its time.
std::string upload_of(const studio_run& studio, const fs::path& path) {
    return upload_request(studio, path.filename().string(), read_file(path),
                          "X-File-Modified: " + std::to_string(modified_milliseconds(path)) + "\r\n");
}

// A copy of from at to with from's modification time (gzip stores it in
// each frame, so the image depends on it).
void copy_with_time(const fs::path& from, const fs::path& to) {
    fs::copy_file(from, to);
    fs::last_write_time(to, fs::last_write_time(from));
}

// The names below the private folder, for a check that a refusal wrote
// nothing there.
std::vector<std::string> entries_below(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) names.push_back(entry.path().lexically_relative(dir));
    std::sort(names.begin(), names.end());
    return names;
}

mode_t mode_of(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

void make_clip(const fs::path& path, double seconds) {
    run_result made = run("/usr/bin/ffmpeg",
                          {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-t",
                           std::to_string(seconds), "-pix_fmt", "yuv420p", path.string()},
                          {});
    ASSERT_TRUE(made.exited && made.status == 0) << "ffmpeg (Debian package ffmpeg) is needed: " << made.err;
}

TEST(Studio, StartsWithTheAddressOnLoopbackAndAPrivateFolder) {
    unit_test::limit_this_test(std::chrono::seconds(120));
    scratch_dir dir;
    make_gif(dir.path / "anim.gif", 3, 40, 30);
    const snapshot before = take_snapshot(dir.path);
    studio_run studio(dir.path, {"anim.gif", "--no-browser"});
    ASSERT_TRUE(studio.started()) << studio.first_lines() << studio.errors();
    EXPECT_EQ(studio.first_lines(), "Studio: http://127.0.0.1:" + std::to_string(studio.port()) +
                                        "/?key=" + studio.secret() + "\nPress Ctrl-C to stop.\n");
    EXPECT_EQ(studio.secret().find_first_not_of("0123456789abcdef"), std::string::npos) << studio.secret();

    // The private folder is the user's alone, and so is the page that
    // hands the key to the browser.
    EXPECT_EQ(studio.folder().filename().string().rfind("reelpack-studio-", 0), 0u) << studio.folder();
    EXPECT_EQ(mode_of(studio.folder()), 0700u);
    EXPECT_EQ(mode_of(studio.folder() / "open.html"), 0600u);
    EXPECT_NE(read_file(studio.folder() / "open.html").find("/?key=" + studio.secret()), std::string::npos);

    // The listening socket is bound to 127.0.0.1 (0100007F in
    // /proc/net/tcp), and no socket of the port listens on IPv6.
    char port_hex[8];
    std::snprintf(port_hex, sizeof port_hex, "%04X", studio.port());
    std::string local;
    std::ifstream tcp("/proc/net/tcp");
    for (std::string line; std::getline(tcp, line);) {
        std::istringstream fields(line);
        std::string slot, address, remote, state;
        fields >> slot >> address >> remote >> state;
        if (state == "0A" && address.size() > 5 && address.substr(address.size() - 4) == port_hex) local = address;
    }
    EXPECT_EQ(local, std::string("0100007F:") + port_hex);
    std::ifstream tcp6("/proc/net/tcp6");
    for (std::string line; std::getline(tcp6, line);) {
        std::istringstream fields(line);
        std::string slot, address, remote, state;
        fields >> slot >> address >> remote >> state;
        EXPECT_FALSE(state == "0A" && address.size() > 5 && address.substr(address.size() - 4) == port_hex) << line;
    }

    // The first address sets the cookie and sends the browser on without
    // the key (by a page of its own, see OpeningPageLeadsTheBrowserToTheStudio);
    // the page comes with its policy.
    const http_answer first = send_raw(studio.port(), "GET /?key=" + studio.secret() + " HTTP/1.1\r\nHost: " +
                                                          studio.host() + "\r\n\r\n");
    EXPECT_EQ(first.status, 200);
    EXPECT_NE(first.body.find("<meta http-equiv=\"refresh\" content=\"0;url=/\">"), std::string::npos) << first.body;
    EXPECT_EQ(first.body.find(studio.secret()), std::string::npos) << first.body;
    EXPECT_EQ(header_of(first, "referrer-policy"), "no-referrer");
    EXPECT_EQ(header_of(first, "set-cookie"),
              "reelpack_studio=" + studio.secret() + "; Path=/; HttpOnly; SameSite=Strict");
    const http_answer page = studio.ask("GET", "/");
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(header_of(page, "content-security-policy").find("connect-src 'self'"), std::string::npos);
    EXPECT_NE(page.body.find("<html"), std::string::npos);

    const http_answer state = studio.ask("GET", "/api/state");
    EXPECT_EQ(state.status, 200);
    EXPECT_NE(state.body.find("\"folder\":\"" + dir.path.string() + "\""), std::string::npos) << state.body;
    EXPECT_NE(state.body.find("{\"id\":\"s1\",\"name\":\"anim.gif\",\"kind\":\"gif\",\"type\":\"-sg\",\"width\":40,"
                              "\"height\":30,\"frames\":3,\"delays\":[10,10,10]"),
              std::string::npos)
        << state.body;
    EXPECT_NE(state.body.find("\"file_given\":true"), std::string::npos) << state.body;

    EXPECT_EQ(studio.ask("POST", "/api/quit").status, 200);
    const int status = studio.wait_for_end();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_FALSE(fs::exists(studio.folder())) << "the private folder is still there";
    EXPECT_EQ(differences(before, take_snapshot(dir.path)), "");
}

// Every request that may not be answered is refused with 403, whatever it
// asks for, and changes nothing.
TEST(Studio, RefusesRequestsWithoutTheSecretOrFromAnotherHostOrOrigin) {
    unit_test::limit_this_test(std::chrono::seconds(120));
    scratch_dir dir;
    make_gif(dir.path / "anim.gif", 2, 40, 30);
    const snapshot before = take_snapshot(dir.path);
    studio_run studio(dir.path, {"anim.gif", "--no-browser"});
    ASSERT_TRUE(studio.started()) << studio.errors();
    const std::vector<std::string> private_before = entries_below(studio.folder());
    const std::string host = "Host: " + studio.host() + "\r\n";
    const std::string cookie = "Cookie: reelpack_studio=" + studio.secret() + "\r\n";
    const std::string origin = "Origin: http://" + studio.host() + "\r\n";
    std::string wrong = studio.secret();
    wrong[10] = wrong[10] == 'a' ? 'b' : 'a';
    const std::string build = "{\"sources\":[\"s1\"],\"words\":[\"-fit\"]}";
    const std::string build_length = "Content-Length: " + std::to_string(build.size()) + "\r\n";
    struct refused_request {
        const char* what;
        std::string request;
    };
    const refused_request cases[] = {
        {"no secret", "GET /api/state HTTP/1.1\r\n" + host + "\r\n"},
        {"no secret for the page", "GET / HTTP/1.1\r\n" + host + "\r\n"},
        {"a wrong key", "GET /?key=" + wrong + " HTTP/1.1\r\n" + host + "\r\n"},
        {"a short key", "GET /api/state?key=" + studio.secret().substr(0, 63) + " HTTP/1.1\r\n" + host + "\r\n"},
        {"a wrong cookie", "GET /api/state HTTP/1.1\r\n" + host + "Cookie: reelpack_studio=" + wrong + "\r\n\r\n"},
        {"a foreign Host", "GET /api/state HTTP/1.1\r\nHost: attacker.example:" + std::to_string(studio.port()) +
                               "\r\n" + cookie + "\r\n"},
        {"another port in Host", "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:1\r\n" + cookie + "\r\n"},
        {"no Host", "GET /api/state HTTP/1.1\r\n" + cookie + "\r\n"},
        {"two Hosts", "GET /api/state HTTP/1.1\r\n" + host + "Host: attacker.example\r\n" + cookie + "\r\n"},
        {"a build with a foreign Origin", "POST /api/build HTTP/1.1\r\n" + host + cookie +
                                              "Origin: http://attacker.example\r\n" + build_length + "\r\n" + build},
        {"a build with no Origin", "POST /api/build HTTP/1.1\r\n" + host + cookie + build_length + "\r\n" + build},
        {"a build with the key but no cookie and a foreign Origin",
         "POST /api/build?key=" + studio.secret() + " HTTP/1.1\r\n" + host + "Origin: null\r\n" + build_length +
             "\r\n" + build},
        {"a delete with a foreign Origin",
         "DELETE /api/sources/s1 HTTP/1.1\r\n" + host + cookie + "Origin: http://localhost:1\r\n\r\n"},
        {"a quit with a foreign Origin",
         "POST /api/quit HTTP/1.1\r\n" + host + cookie + "Origin: https://" + studio.host() + "\r\nContent-Length: 0\r\n\r\n"},
        {"an upload with no secret", "POST /api/sources HTTP/1.1\r\n" + host + origin +
                                         "Content-Length: 6\r\nX-File-Name: a.gif\r\n\r\nGIF89a"},
    };
    for (const refused_request& c : cases) {
        SCOPED_TRACE(c.what);
        const http_answer answer = send_raw(studio.port(), c.request);
        EXPECT_EQ(answer.status, 403) << answer.body;
        EXPECT_EQ(answer.body.find(studio.secret()), std::string::npos);
    }
    // Still running, with its source, and nothing written anywhere.
    EXPECT_NE(studio.ask("GET", "/api/state").body.find("\"id\":\"s1\""), std::string::npos);
    EXPECT_NE(studio.ask("GET", "/api/build").body.find("\"state\":\"idle\""), std::string::npos);
    EXPECT_EQ(entries_below(studio.folder()), private_before);
    EXPECT_EQ(differences(before, take_snapshot(dir.path)), "");
}

// Nothing that a request says names a file: URLs with ".." or absolute
// paths find nothing, an upload's name is only shown, and words that are
// no flags (a name among them) build nothing.
TEST(Studio, NoRequestNamesAPath) {
    unit_test::limit_this_test(std::chrono::seconds(120));
    scratch_dir dir;
    scratch_dir outside;
    make_gif(dir.path / "anim.gif", 2, 40, 30);
    write_file(outside.path / "secret.txt", "the user's other file\n");
    const snapshot before = take_snapshot(dir.path);
    const snapshot outside_before = take_snapshot(outside.path);
    studio_run studio(dir.path, {"anim.gif", "--no-browser"});
    ASSERT_TRUE(studio.started()) << studio.errors();
    const std::string other = (outside.path / "secret.txt").string();
    for (const std::string& target : std::vector<std::string>{"/../../../../etc/passwd", "/%2e%2e/%2e%2e/etc/passwd", "/api/../api/state/../../etc/passwd", "/" + other,
          "//etc/passwd", "/studio.html", "/api/result/../../anim.gif", "/open.html", "/anim.gif"}) {
        SCOPED_TRACE(target);
        const http_answer answer = studio.ask("GET", target);
        EXPECT_EQ(answer.status, 404) << answer.body.substr(0, 200);
        EXPECT_EQ(answer.body.find("root:"), std::string::npos);
        EXPECT_EQ(answer.body.find("the user's other file"), std::string::npos);
    }
    for (const std::string& target : std::vector<std::string>{"/api/sources/..%2f..%2fanim.gif", "/api/sources/" + other,
                                      "/api/sources/../s1"}) {
        SCOPED_TRACE(target);
        EXPECT_EQ(studio.ask("DELETE", target).status, 404);
    }

    // Uploads named with paths are kept under names of the studio's own,
    // inside its folder; their names are shown without the path.
    std::string gif = read_file(dir.path / "anim.gif");
    const std::vector<std::pair<std::string, std::string>> names = {
        {"../../../" + (outside.path / "planted.gif").string(), "planted.gif"},
        {(outside.path / "absolute.gif").string(), "absolute.gif"},
        {"..\\..\\windows.gif", "windows.gif"},
        {"..", "source-5"},
        // As the page sends a name: encodeURIComponent's escapes.
        {"..%2F..%2F%C3%A9t%C3%A9.gif", "\xC3\xA9t\xC3\xA9.gif"},
    };
    int number = 2;
    for (const auto& [name, shown] : names) {
        SCOPED_TRACE(name);
        const http_answer answer = send_raw(studio.port(), upload_request(studio, name, gif));
        EXPECT_EQ(answer.status, 200) << answer.body;
        EXPECT_NE(answer.body.find("\"id\":\"s" + std::to_string(number) + "\",\"name\":\"" + shown + "\""),
                  std::string::npos)
            << answer.body;
        ++number;
    }
    std::vector<std::string> uploads;
    for (const auto& entry : fs::directory_iterator(studio.folder()))
        if (entry.path().filename().string().rfind("source-", 0) == 0) uploads.push_back(entry.path().filename());
    std::sort(uploads.begin(), uploads.end());
    EXPECT_EQ(uploads, (std::vector<std::string>{"source-2.gif", "source-3.gif", "source-4.gif", "source-5.bin", "source-6.gif"}));

    // Words that are not flags of the table: 400, and no build begins.
    const std::vector<std::string> bad_words = {
        "[\"" + other + "\"]", "[\"-then=" + other + "\"]", "[\"-sg\"]", "[\"-fps=0\"]", "[\"-fit\",\"x.gif\"]",
        "[\"-background=url(x)\"]", "[\"--studio\"]", "[1]", "\"-fit\""};
    for (const std::string& words : bad_words) {
        SCOPED_TRACE(words);
        const http_answer build = studio.ask("POST", "/api/build", "{\"sources\":[\"s1\"],\"words\":" + words + "}");
        EXPECT_EQ(build.status, 400) << build.body;
        const http_answer preview =
            studio.ask("POST", "/api/preview", "{\"source\":\"s1\",\"words\":" + words + ",\"frame\":0}");
        EXPECT_EQ(preview.status, 400) << preview.body;
    }
    EXPECT_EQ(studio.ask("POST", "/api/build", "{\"sources\":[\"" + other + "\"],\"words\":[]}").status, 400);
    EXPECT_NE(studio.ask("GET", "/api/build").body.find("\"state\":\"idle\""), std::string::npos);
    for (const auto& entry : fs::directory_iterator(studio.folder()))
        EXPECT_EQ(entry.path().filename().string().rfind("build-", 0), std::string::npos) << entry.path();

    EXPECT_EQ(differences(before, take_snapshot(dir.path)), "");
    EXPECT_EQ(differences(outside_before, take_snapshot(outside.path)), "");
}

// Bodies past their limits are refused and nothing of them is kept: an
// upload past the limit (lowered for the test), said by its length or
// sent in chunks, and a JSON body past 64 KiB.
TEST(Studio, RefusesBodiesPastTheLimits) {
    unit_test::limit_this_test(std::chrono::seconds(120));
    scratch_dir dir;
    studio_run studio(dir.path, {"--no-browser"}, {{"REELPACK_STUDIO_UPLOAD_LIMIT", "1000"}});
    ASSERT_TRUE(studio.started()) << studio.errors();
    const std::vector<std::string> private_before = entries_below(studio.folder());
    EXPECT_NE(studio.ask("GET", "/api/state").body.find("\"upload_limit\":1000"), std::string::npos);
    const std::string bytes = "GIF89a" + random_bytes(1200, 7);

    const http_answer declared = send_raw(studio.port(), upload_request(studio, "big.gif", bytes));
    EXPECT_EQ(declared.status, 413) << declared.body;

    std::string chunked = "POST /api/sources HTTP/1.1\r\nHost: " + studio.host() +
                          "\r\nCookie: reelpack_studio=" + studio.secret() + "\r\nOrigin: http://" + studio.host() +
                          "\r\nX-File-Name: big.gif\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (std::size_t at = 0; at < bytes.size(); at += 300) {
        const std::string piece = bytes.substr(at, 300);
        char size[16];
        std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
        chunked += size + piece + "\r\n";
    }
    chunked += "0\r\n\r\n";
    const http_answer streamed = send_raw(studio.port(), chunked);
    EXPECT_EQ(streamed.status, 413) << streamed.body;

    const http_answer json = studio.ask("POST", "/api/build",
                                        "{\"sources\":[\"s1\"],\"words\":[\"" + std::string(70 * 1024, 'x') + "\"]}");
    EXPECT_EQ(json.status, 413) << json.body;

    EXPECT_EQ(entries_below(studio.folder()), private_before);
    EXPECT_NE(studio.ask("GET", "/api/state").body.find("\"sources\":[]"), std::string::npos);

    // Within the limit it is taken.
    make_gif(dir.path / "small.gif", 2, 8, 8);
    const std::string small = read_file(dir.path / "small.gif");
    ASSERT_LE(small.size(), 1000u);
    EXPECT_EQ(send_raw(studio.port(), upload_request(studio, "small.gif", small)).status, 200);
    EXPECT_EQ(read_file(studio.folder() / "source-2.gif"), small);
}

// A build through the API is the command line's run: the same image, byte
// for byte; a second build while one runs is refused and writes nothing;
// Save puts the image in the folder and asks before it replaces one.
TEST(Studio, BuildsTheCommandLinesImageOneAtATimeAndSavesIt) {
    unit_test::limit_this_test(std::chrono::seconds(300));
    scratch_dir dir;
    scratch_dir bin;
    scratch_dir by_hand;
    make_gif(dir.path / "anim.gif", 4, 40, 30);
    copy_with_time(dir.path / "anim.gif", by_hand.path / "anim.gif");
    const snapshot before = take_snapshot(dir.path);
    // convert waits for the gate while the gate is closed, so that the
    // first build is surely still running when the second is asked for.
    const fs::path gate = bin.path / "gate";
    write_script(bin.path, "convert",
                 "while [ ! -e '" + gate.string() + "' ]; do sleep 0.05; done\nexec /usr/bin/convert \"$@\"\n");
    studio_run studio(dir.path, {"anim.gif", "--no-browser"}, {}, {bin.path});
    ASSERT_TRUE(studio.started()) << studio.errors();

    const std::string request = "{\"sources\":[\"s1\"],\"words\":[\"-crop\",\"-background=#102030\",\"-hold=2\"]}";
    const http_answer started = studio.ask("POST", "/api/build", request);
    EXPECT_EQ(started.status, 202) << started.body;
    EXPECT_EQ(started.body, "{\"command\":\"reelpack -sg anim.gif -crop -background=#102030 -hold=2\"}");
    const std::vector<std::string> private_running = entries_below(studio.folder());
    const http_answer second = studio.ask("POST", "/api/build", request);
    EXPECT_EQ(second.status, 409);
    EXPECT_EQ(second.body, "{\"error\":\"a build is running\"}");
    EXPECT_EQ(entries_below(studio.folder()), private_running);
    EXPECT_NE(studio.ask("GET", "/api/state").body.find("\"building\":true"), std::string::npos);
    EXPECT_EQ(studio.ask("GET", "/api/result").status, 404);
    write_file(gate, "");
    const std::string report = studio.wait_for_build();
    EXPECT_NE(report.find("\"state\":\"done\""), std::string::npos) << report;
    EXPECT_NE(report.find("\"status\":0"), std::string::npos) << report;

    const run_result command_line = run_reelpack(by_hand.path, {"-sg", "anim.gif", "-crop", "-background=#102030", "-hold=2"});
    ASSERT_EQ(command_line.status, 0) << command_line.err;
    const std::string image = read_file(by_hand.path / "boot_animation.img");
    const http_answer result = studio.ask("GET", "/api/result");
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(header_of(result, "content-disposition"), "attachment; filename=\"boot_animation.img\"");
    EXPECT_TRUE(result.body == image) << "the studio's image differs from the command line's";
    EXPECT_NE(report.find("\"frames\":6,\"bytes\":" + std::to_string(image.size())), std::string::npos) << report;
    // The last stage said a line for each of the GIF's four frames.
    EXPECT_NE(report.find("\"progress\":{\"done\":4,\"total\":4}"), std::string::npos) << report;
    // The whole transcript is the command line's, naming the source as it does.
    EXPECT_NE(report.find("\"transcript\":\"" + json_text(command_line.out) + "\""), std::string::npos)
        << report << "\n" << command_line.out;
    // The build's working files stayed in the private folder.
    EXPECT_EQ(differences(before, take_snapshot(dir.path)), "");

    // Save, then Save again: refused unless it is to replace.
    const http_answer saved = studio.ask("POST", "/api/save", "{\"replace\":false}");
    EXPECT_EQ(saved.status, 200) << saved.body;
    EXPECT_EQ(saved.body, "{\"saved\":\"" + (dir.path / "boot_animation.img").string() + "\"}");
    EXPECT_TRUE(read_file(dir.path / "boot_animation.img") == image);
    EXPECT_NE(studio.ask("GET", "/api/state").body.find("\"existing\":true"), std::string::npos);
    write_file(dir.path / "boot_animation.img", "the user's earlier image");
    const http_answer again = studio.ask("POST", "/api/save", "{\"replace\":false}");
    EXPECT_EQ(again.status, 409);
    EXPECT_EQ(again.body, "{\"error\":\"exists\"}");
    EXPECT_EQ(read_file(dir.path / "boot_animation.img"), "the user's earlier image");
    EXPECT_EQ(studio.ask("POST", "/api/save", "{\"replace\":true}").status, 200);
    EXPECT_TRUE(read_file(dir.path / "boot_animation.img") == image);
    snapshot after = take_snapshot(dir.path);
    after.erase("boot_animation.img");
    EXPECT_EQ(differences(before, after), "");
}

// Sources after the first are joined as -then= joins them, the flags
// standing after the first; a source removed is no longer offered.
TEST(Studio, BuildsSeveralSourcesAsThenJoinsThem) {
    unit_test::limit_this_test(std::chrono::seconds(300));
    scratch_dir dir;
    scratch_dir by_hand;
    make_gif(dir.path / "anim.gif", 2, 40, 30);
    make_clip(dir.path / "my clip.mp4", 0.4);
    make_image(dir.path / "logo 100%.png", 30, 20, 3);
    // Files of an earlier day, so that an upload dated now would give
    // other frames.
    for (const char* name : {"anim.gif", "my clip.mp4", "logo 100%.png"}) {
        const struct timespec times[2] = {{1600000000, 0}, {1600000000, 250000000}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (dir.path / name).c_str(), times, 0), 0);
        copy_with_time(dir.path / name, by_hand.path / name);
    }
    const snapshot before = take_snapshot(dir.path);
    studio_run studio(dir.path, {"anim.gif", "--no-browser"});
    ASSERT_TRUE(studio.started()) << studio.errors();
    // Uploads with the files' own times, as a page sends them.
    EXPECT_EQ(send_raw(studio.port(), upload_of(studio, dir.path / "my clip.mp4")).status, 200);
    const http_answer logo = send_raw(studio.port(), upload_of(studio, dir.path / "logo 100%.png"));
    EXPECT_EQ(logo.status, 200);
    EXPECT_NE(logo.body.find("\"kind\":\"still\",\"type\":\"-sp\",\"width\":30,\"height\":20,\"frames\":1"),
              std::string::npos)
        << logo.body;
    const http_answer started = studio.ask(
        "POST", "/api/build", "{\"sources\":[\"s1\",\"s2\",\"s3\"],\"words\":[\"-fit\",\"-fps=10\",\"-hold=3\"]}");
    EXPECT_EQ(started.status, 202) << started.body;
    EXPECT_EQ(started.body,
              "{\"command\":\"reelpack -sg anim.gif -fit -fps=10 -hold=3 '-then=my clip.mp4' '-then=logo 100%%.png'\"}");
    const std::string report = studio.wait_for_build();
    EXPECT_NE(report.find("\"state\":\"done\""), std::string::npos) << report;
    // -fps and the later parts make counts that the sources' own do not
    // give: no total is claimed.
    EXPECT_NE(report.find("\"total\":null}"), std::string::npos) << report;
    const run_result command_line = run_reelpack(
        by_hand.path, {"-sg", "anim.gif", "-fit", "-fps=10", "-hold=3", "-then=my clip.mp4", "-then=logo 100%%.png"});
    ASSERT_EQ(command_line.status, 0) << command_line.err;
    EXPECT_TRUE(studio.ask("GET", "/api/result").body == read_file(by_hand.path / "boot_animation.img"))
        << "the studio's joined image differs from the command line's";

    EXPECT_EQ(studio.ask("DELETE", "/api/sources/s2").status, 200);
    EXPECT_EQ(studio.ask("GET", "/api/state").body.find("\"id\":\"s2\""), std::string::npos);
    EXPECT_EQ(studio.ask("POST", "/api/build", "{\"sources\":[\"s1\",\"s2\"],\"words\":[]}").status, 400);
    EXPECT_FALSE(fs::exists(studio.folder() / "source-2.mp4"));
    EXPECT_EQ(differences(before, take_snapshot(dir.path)), "");
}

// The preview is the build's frame: a GIF's frame N with the same flags is
// frame_N.rgba of the command line's run with -nocompress, and a clip's
// frame at a time is the frame at that time of the command line's run.
TEST(Studio, PreviewIsTheFrameThatTheCommandLineMakes) {
    unit_test::limit_this_test(std::chrono::seconds(300));
    scratch_dir dir;
    scratch_dir by_hand;
    make_gif(dir.path / "anim.gif", 3, 40, 30);
    make_gif(by_hand.path / "anim.gif", 3, 40, 30);
    make_clip(dir.path / "clip.mp4", 1.2);
    fs::copy_file(dir.path / "clip.mp4", by_hand.path / "clip.mp4");
    studio_run studio(dir.path, {"anim.gif", "--no-browser"});
    ASSERT_TRUE(studio.started()) << studio.errors();
    const http_answer clip = send_raw(studio.port(), upload_request(studio, "clip.mp4", read_file(dir.path / "clip.mp4")));
    ASSERT_EQ(clip.status, 200) << clip.body;
    EXPECT_NE(clip.body.find("\"kind\":\"clip\",\"type\":\"-sv\",\"width\":320,\"height\":240"), std::string::npos)
        << clip.body;
    EXPECT_NE(clip.body.find("\"rate\":25"), std::string::npos) << clip.body;

    struct preview_case {
        std::string request;
        std::vector<std::string> command_line;
        std::string frame;  // the command line's frame file
        int height;
    };
    const preview_case cases[] = {
        {"{\"source\":\"s1\",\"words\":[\"-fit\",\"-background=red\"],\"frame\":1}",
         {"-sg", "anim.gif", "-fit", "-background=red", "-nocompress"}, "frame_1.rgba", 544},
        {"{\"source\":\"s1\",\"words\":[\"-crop\",\"-pixelart\",\"-reverse\"],\"frame\":2,\"size\":\"strip\"}",
         {"-lg", "anim.gif", "-crop", "-pixelart", "-nocompress"}, "frame_2.rgba", 128},
        {"{\"source\":\"s2\",\"words\":[\"-fit\"],\"time\":0.52}", {"-sv", "clip.mp4", "-fit", "-nocompress"},
         "frame_13.rgba", 544},
        // With -fps the frames are picked from the window's start on: the
        // frame at a time is the first of the window that starts there.
        {"{\"source\":\"s2\",\"words\":[\"-crop\",\"-fps=10\",\"-start=0.1\",\"-duration=0.5\"],\"time\":0.3}",
         {"-sv", "clip.mp4", "-crop", "-fps=10", "-start=0.3", "-nocompress"}, "frame_0.rgba", 544},
    };
    for (const preview_case& c : cases) {
        SCOPED_TRACE(c.request);
        scratch_dir run_dir;
        fs::copy_file(by_hand.path / c.command_line[1], run_dir.path / c.command_line[1]);
        const run_result made = run_reelpack(run_dir.path, c.command_line);
        ASSERT_EQ(made.status, 0) << made.err;
        const http_answer preview = studio.ask("POST", "/api/preview", c.request);
        EXPECT_EQ(preview.status, 200) << preview.body.substr(0, 300);
        EXPECT_EQ(header_of(preview, "x-width"), "960");
        EXPECT_EQ(header_of(preview, "x-height"), std::to_string(c.height));
        EXPECT_EQ(preview.body.size(), 960u * c.height * 4);
        EXPECT_TRUE(preview.body == read_file(run_dir.path / c.frame)) << "the preview differs from " << c.frame;
    }
    // A frame past the source's, however far past (beyond what a whole
    // number holds too), is none.
    for (const auto& [frame, message] : std::vector<std::pair<std::string, std::string>>{
             {"9", "the source has no frame 9"}, {"1e300", "the source has no frame 1000000000"}}) {
        SCOPED_TRACE(frame);
        const http_answer missing =
            studio.ask("POST", "/api/preview", "{\"source\":\"s1\",\"words\":[],\"frame\":" + frame + "}");
        EXPECT_EQ(missing.status, 400);
        EXPECT_EQ(missing.body, "{\"error\":\"" + message + "\"}");
    }
}

// What the command line refuses, the studio refuses with the command
// line's words: a file that is no source at upload, a damaged GIF at the
// build, with the message and hint as standard error has them.
TEST(Studio, SaysTheCommandLinesMessagesForBadSources) {
    unit_test::limit_this_test(std::chrono::seconds(200));
    scratch_dir dir;
    scratch_dir by_hand;
    studio_run studio(dir.path, {"--no-browser"});
    ASSERT_TRUE(studio.started()) << studio.errors();
    const http_answer text = send_raw(studio.port(), upload_request(studio, "notes.gif", "just some notes\n"));
    EXPECT_EQ(text.status, 400);
    EXPECT_EQ(text.body, "{\"error\":\"reelpack: \\\"notes.gif\\\" is no picture, GIF or clip that reelpack packs "
                         "(its content says so, whatever its name)\"}");

    // A GIF cut short after its header: the build fails as the command
    // line does, with its lines.
    make_gif(by_hand.path / "whole.gif", 3, 40, 30);
    const std::string cut = read_file(by_hand.path / "whole.gif").substr(0, 40);
    write_file(by_hand.path / "cut.gif", cut);
    const run_result command_line = run_reelpack(by_hand.path, {"-sg", "cut.gif", "-fit"});
    ASSERT_NE(command_line.status, 0);
    const http_answer upload = send_raw(studio.port(), upload_request(studio, "cut.gif", cut));
    ASSERT_EQ(upload.status, 200) << upload.body;
    EXPECT_EQ(studio.ask("POST", "/api/build", "{\"sources\":[\"s2\"],\"words\":[\"-fit\"]}").status, 202);
    const std::string report = studio.wait_for_build();
    EXPECT_NE(report.find("\"state\":\"failed\""), std::string::npos) << report;
    EXPECT_NE(report.find("\"status\":1"), std::string::npos) << report;
    // The command line's standard error exactly, reelpack's lines and
    // convert's before them: the build reaches the upload by its display
    // name, so that no line names the studio's private folder.
    const std::string expected = command_line.err;
    ASSERT_NE(expected.find("reelpack: "), std::string::npos) << expected;
    EXPECT_EQ(report.find(studio.folder().string()), std::string::npos) << report;
    EXPECT_NE(report.find("\"error\":\"" + json_text(expected) + "\",\"status\""), std::string::npos)
        << report << "\n" << expected;
    EXPECT_EQ(studio.ask("GET", "/api/result").status, 404);
}

// How the studio ends besides Quit (the first test): Ctrl-C, with a build
// running, which is stopped first; SIGTERM; and the idle time. Each time
// the private folder is gone.
TEST(Studio, EndsByCtrlCTermOrIdleTimeAndRemovesItsFolder) {
    unit_test::limit_this_test(std::chrono::seconds(200));
    scratch_dir dir;
    scratch_dir bin;
    make_gif(dir.path / "anim.gif", 2, 40, 30);
    const snapshot before = take_snapshot(dir.path);
    // A convert that says it runs, and never ends by itself.
    const fs::path running = bin.path / "running";
    write_script(bin.path, "convert", ": > '" + running.string() + "'\nexec sleep 600\n");
    {
        studio_run studio(dir.path, {"anim.gif", "--no-browser"}, {}, {bin.path});
        ASSERT_TRUE(studio.started()) << studio.errors();
        EXPECT_EQ(studio.ask("POST", "/api/build", "{\"sources\":[\"s1\"],\"words\":[]}").status, 202);
        // Once the build's convert runs.
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        bool converting = false;
        while (!converting && std::chrono::steady_clock::now() < deadline) {
            converting = fs::exists(running);
            if (!converting) std::this_thread::sleep_for(50ms);
        }
        EXPECT_TRUE(converting);
        ASSERT_EQ(::kill(studio.pid(), SIGINT), 0);
        const int status = studio.wait_for_end();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status << studio.errors();
        EXPECT_FALSE(fs::exists(studio.folder()));
        EXPECT_TRUE(fs::is_empty(studio.temporary()));
    }
    {
        studio_run studio(dir.path, {"anim.gif", "--no-browser"});
        ASSERT_TRUE(studio.started()) << studio.errors();
        ASSERT_EQ(::kill(studio.pid(), SIGTERM), 0);
        const int status = studio.wait_for_end();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status << studio.errors();
        EXPECT_FALSE(fs::exists(studio.folder()));
    }
    {
        studio_run studio(dir.path, {"--no-browser"}, {{"REELPACK_STUDIO_IDLE_SECONDS", "1"}});
        ASSERT_TRUE(studio.started()) << studio.errors();
        const int status = studio.wait_for_end();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_FALSE(fs::exists(studio.folder()));
    }
    EXPECT_EQ(differences(before, take_snapshot(dir.path)), "");
}

// A client that sends its request a line at a time, never finishing it
// (no secret needed for that), does not keep the studio from ending: by
// SIGTERM, or by the idle time, its folder removed all the same.
TEST(Studio, EndsWhileAClientSendsItsRequestForEver) {
    unit_test::limit_this_test(std::chrono::seconds(200));
    for (const bool by_signal : {true, false}) {
        SCOPED_TRACE(by_signal ? "SIGTERM" : "the idle time");
        scratch_dir dir;
        std::map<std::string, std::string> env;
        if (!by_signal) env["REELPACK_STUDIO_IDLE_SECONDS"] = "1";
        studio_run studio(dir.path, {"--no-browser"}, env);
        ASSERT_TRUE(studio.started()) << studio.errors();
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(studio.port()));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
        std::atomic<bool> done{false};
        std::thread slow([&] {
            std::string line = "GET /api/state HTTP/1.1\r\n";
            while (!done && ::send(fd, line.data(), line.size(), MSG_NOSIGNAL) > 0) {
                line = "X-Slow: 1\r\n";
                for (int i = 0; i < 10 && !done; ++i) std::this_thread::sleep_for(100ms);
            }
        });
        // Connections are taken in order: once a later one is answered,
        // the slow one is being read.
        EXPECT_EQ(send_raw(studio.port(), "GET /api/state HTTP/1.1\r\nHost: " + studio.host() + "\r\n\r\n").status,
                  403);
        if (by_signal) {
            EXPECT_EQ(::kill(studio.pid(), SIGTERM), 0);
        }
        int status = 0;
        try {
            status = studio.wait_for_end();
        } catch (const std::exception& error) {
            ADD_FAILURE() << error.what();
        }
        done = true;
        slow.join();
        ::close(fd);
        EXPECT_TRUE(by_signal ? WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM
                              : WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << status;
        EXPECT_TRUE(fs::is_empty(studio.temporary()));
    }
}

// The browser is sent the name of the private page, never the secret: a
// fake xdg-open first on PATH logs what it was given.
TEST(Studio, OpensTheBrowserWithoutTheSecretOnItsCommandLine) {
    unit_test::limit_this_test(std::chrono::seconds(120));
    scratch_dir dir;
    scratch_dir bin;
    const fs::path log = bin.path / "xdg-open.log";
    write_script(bin.path, "xdg-open", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" + log.string() + "'\n");
    studio_run studio(dir.path, {}, {{"DISPLAY", ":99"}}, {bin.path});
    ASSERT_TRUE(studio.started()) << studio.errors();
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!fs::exists(log) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
    std::this_thread::sleep_for(100ms);
    const std::string arguments = read_file(log);
    EXPECT_EQ(arguments, (studio.folder() / "open.html").string() + "\n");
    EXPECT_EQ(arguments.find(studio.secret()), std::string::npos);
    EXPECT_EQ(studio.ask("POST", "/api/quit").status, 200);
    const int status = studio.wait_for_end();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// With a relative temporary folder (TMPDIR=tmp), an upload is still
// found by the build, which runs in a folder of its own; the folder is
// gone at the end.
TEST(Studio, BuildsAnUploadWithARelativeTemporaryFolder) {
    unit_test::limit_this_test(std::chrono::seconds(200));
    scratch_dir dir;
    scratch_dir by_hand;
    fs::create_directory(dir.path / "tmp");
    make_gif(by_hand.path / "anim.gif", 2, 40, 30);
    studio_run studio(dir.path, {"--no-browser"}, {{"TMPDIR", "tmp"}});
    ASSERT_TRUE(studio.started()) << studio.errors();
    EXPECT_EQ(send_raw(studio.port(), upload_of(studio, by_hand.path / "anim.gif")).status, 200);
    EXPECT_EQ(studio.ask("POST", "/api/build", "{\"sources\":[\"s1\"],\"words\":[\"-fit\"]}").status, 202);
    const std::string report = studio.wait_for_build();
    EXPECT_NE(report.find("\"state\":\"done\""), std::string::npos) << report;
    EXPECT_EQ(studio.ask("POST", "/api/preview", "{\"source\":\"s1\",\"words\":[],\"frame\":0}").status, 200);
    EXPECT_EQ(studio.ask("POST", "/api/quit").status, 200);
    const int status = studio.wait_for_end();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(fs::is_empty(dir.path / "tmp"));
}

// The browser opens the private opening page, a file, as xdg-open has
// it do; from there it must reach the studio's page with the cookie (a
// browser sends no SameSite=Strict cookie on a navigation that another
// site, a file among them, began). Debian's headless chromium, its page
// as it stands once loaded.
TEST(Studio, OpeningPageLeadsTheBrowserToTheStudio) {
    unit_test::limit_this_test(std::chrono::seconds(200));
    ASSERT_TRUE(fs::exists("/usr/bin/chromium")) << "chromium (Debian package chromium) is needed";
    scratch_dir dir;
    studio_run studio(dir.path, {"--no-browser"});
    ASSERT_TRUE(studio.started()) << studio.errors();
    // The page as the browser has it once the navigations are over. Now
    // and then chromium writes its page out between two of them (nothing,
    // or the first address's own page): that run says nothing and is made
    // again; the refusal's page is an answer.
    std::string page;
    for (int attempt = 0; attempt < 8; ++attempt) {
        scratch_dir profile;
        std::vector<std::string> args = {"chromium", "--headless", "--disable-gpu", "--no-first-run",
                                         "--disable-background-networking", "--disable-component-update",
                                         "--disable-sync", "--disable-dev-shm-usage",
                                         "--user-data-dir=" + profile.path.string(), "--virtual-time-budget=10000"};
        if (::geteuid() == 0) args.push_back("--no-sandbox");
        args.push_back("--dump-dom");
        args.push_back("file://" + (studio.folder() / "open.html").string());
        run_options options;
        options.cwd = dir.path;
        options.env = {{"HOME", profile.path.string()}};
        const run_result browser = run("/usr/bin/chromium", args, options);
        ASSERT_TRUE(browser.exited && browser.status == 0) << browser.err;
        page = browser.out;
        if (page.find("forbidden") != std::string::npos ||
            (page.find("<title>") != std::string::npos && page.find("Open the studio") == std::string::npos))
            break;
    }
    EXPECT_EQ(page.find("forbidden"), std::string::npos) << page;
    EXPECT_EQ(page.find("Open the studio"), std::string::npos) << page;
    EXPECT_NE(page.find("<title>reelpack studio</title>"), std::string::npos) << page;
    EXPECT_EQ(studio.ask("POST", "/api/quit").status, 200);
    const int status = studio.wait_for_end();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// The browser that xdg-open starts (when none runs yet, xdg-open waits
// for it) is the user's: it stays open when the studio ends, by Quit or
// by a signal. The fake xdg-open starts a stand-in browser and waits.
TEST(Studio, LeavesTheBrowserRunningWhenItEnds) {
    unit_test::limit_this_test(std::chrono::seconds(120));
    for (const bool by_signal : {false, true}) {
        SCOPED_TRACE(by_signal ? "SIGTERM" : "Quit");
        scratch_dir dir;
        scratch_dir bin;
        const fs::path pid_file = bin.path / "browser.pid";
        write_script(bin.path, "xdg-open",
                     "sleep 600 &\necho $! > '" + pid_file.string() + ".new'\nmv '" + pid_file.string() + ".new' '" +
                         pid_file.string() + "'\nwait\n");
        studio_run studio(dir.path, {}, {{"DISPLAY", ":99"}}, {bin.path});
        ASSERT_TRUE(studio.started()) << studio.errors();
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!fs::exists(pid_file) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
        const pid_t browser = std::atoi(read_file(pid_file).c_str());
        ASSERT_GT(browser, 0);
        if (by_signal)
            ASSERT_EQ(::kill(studio.pid(), SIGTERM), 0);
        else
            EXPECT_EQ(studio.ask("POST", "/api/quit").status, 200);
        const int status = studio.wait_for_end();
        EXPECT_TRUE(by_signal ? WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM
                              : WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << status;
        EXPECT_FALSE(fs::exists(studio.folder()));
        // A process that has ended but is not yet collected by its new
        // parent shows as a zombie ('Z') in /proc.
        const fs::path proc_stat = fs::path("/proc") / std::to_string(browser) / "stat";
        const std::string stat = fs::exists(proc_stat) ? read_file(proc_stat) : "";
        const std::size_t paren = stat.rfind(')');
        const char state = paren == std::string::npos || paren + 2 >= stat.size() ? 'X' : stat[paren + 2];
        EXPECT_TRUE(state != 'X' && state != 'Z') << "the browser was stopped with the studio: " << stat;
        ::kill(browser, SIGKILL);
    }
}

TEST(Studio, RefusesWordsThatAreNotItsOwn) {
    scratch_dir dir;
    struct refused {
        std::vector<std::string> words;
        std::string message;
    };
    const refused cases[] = {
        {{"--port=70000"}, "reelpack: \"--port=70000\": the port must be a whole number from 0 to 65535 (0: a free one)\n"},
        {{"-fit"}, "reelpack: \"-fit\" is no word of --studio (it takes a source's name, --no-browser and --port=N)\n"},
        {{"a.gif", "b.gif"}, "reelpack: --studio takes one source; more can be added in the page\n"},
        {{"missing.gif"}, "reelpack: \"missing.gif\" is no file\n"},
    };
    for (const refused& c : cases) {
        std::vector<std::string> args = {"--studio"};
        args.insert(args.end(), c.words.begin(), c.words.end());
        const run_result result = run_reelpack(dir.path, args);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, c.message);
        EXPECT_NE(result.status, 0);
    }
    EXPECT_TRUE(fs::is_empty(dir.path));
}

}  // namespace

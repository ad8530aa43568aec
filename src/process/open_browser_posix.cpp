// The browser on Linux and the like: xdg-open, where there is a display.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "process/open_browser.h"

extern char** environ;

namespace reelpack {

namespace {

// The grandchild's side: xdg-open in a session of its own, its input the
// null device, its output our standard error. Only system calls run here.
[[noreturn]] void become_opener(const char* path, char* const* argv, const sigset_t& mask) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    // Our handlers would not be the browser's, and neither are the
    // signals that we ignore to see failed writes.
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        struct sigaction current;
        if (::sigaction(s, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) ::sigaction(s, &action, nullptr);
    }
    ::sigaction(SIGPIPE, &action, nullptr);
    ::sigaction(SIGXFSZ, &action, nullptr);
    const int null_device = ::open("/dev/null", O_RDONLY);
    if (null_device < 0 || ::dup2(null_device, STDIN_FILENO) != STDIN_FILENO) ::_exit(127);
    if (null_device != STDIN_FILENO) ::close(null_device);
    if (::dup2(STDERR_FILENO, STDOUT_FILENO) != STDOUT_FILENO) ::_exit(127);
    // The browser may outlive us by far: it keeps no descriptor of ours
    // but the standard ones (the HTTP library's connections are not
    // closed on exec).
    if (::close_range(3, ~0u, 0) != 0)
        for (int fd = 3; fd < 1024; ++fd) ::close(fd);
    ::sigprocmask(SIG_SETMASK, &mask, nullptr);
    ::execve(path, argv, environ);
    ::_exit(127);
}

}  // namespace

browser_opening open_in_browser(const std::string& file) noexcept {
    browser_opening opening;
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (!(x11 && *x11) && !(wayland && *wayland)) return opening;
    try {
        const std::vector<std::string> found = programs_on_path("xdg-open");
        if (found.empty()) return opening;
        // The browser that xdg-open starts, when none runs yet, is its
        // child (xdg-open waits for it), and it is the user's: it must
        // outlive the studio, and neither the studio's end nor a signal
        // that the studio passes on to its children may stop it. So
        // xdg-open is not a child of ours: a child that ends at once
        // starts it in a session of its own and leaves it to the system.
        const std::string path = found.front();
        std::string own_name = "xdg-open";
        std::string argument = file;
        char* argv[] = {own_name.data(), argument.data(), nullptr};
        sigset_t all, ours;
        sigfillset(&all);
        ::pthread_sigmask(SIG_SETMASK, &all, &ours);
        const pid_t middle = ::fork();
        if (middle == 0) {
            if (::setsid() < 0) ::_exit(127);
            const pid_t opener = ::fork();
            if (opener == 0) become_opener(path.c_str(), argv, ours);
            ::_exit(opener < 0 ? 127 : 0);
        }
        ::pthread_sigmask(SIG_SETMASK, &ours, nullptr);
        if (middle < 0) return opening;
        int status = 0;
        while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
        }
        opening.asked = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    } catch (...) {
    }
    return opening;
}

}  // namespace reelpack

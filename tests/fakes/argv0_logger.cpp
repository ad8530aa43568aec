// A compiled stand-in for ImageMagick's magick: it appends the name it was
// started under (argv[0]) as a line to the file that ARGV0_LOG names, then
// becomes the real convert with the same arguments. A script could not
// tell: its argv[0] is whatever its interpreter makes of it.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

int main(int, char** argv) {
    const char* log = std::getenv("ARGV0_LOG");
    if (!log) return 120;
    std::string line = std::string(argv[0]) + "\n";
    int fd = ::open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()) || ::close(fd) != 0)
        return 121;
    static char convert[] = "convert";
    argv[0] = convert;
    ::execv("/usr/bin/convert", argv);
    return 122;
}

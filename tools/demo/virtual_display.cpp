/*
 * Runs a throwaway Xvfb and points the process's DISPLAY at it for the object's lifetime. The
 * constructor starts the server with the write end of a pipe, waits for the chosen number on the
 * read end, then saves and replaces DISPLAY; the destructor puts the old value back.
 */
#include "virtual_display.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace exhibra::demo {
namespace {

// Xvfb writes the display number it chose to -displayfd once it accepts clients.
std::string ReadDisplayNumber(int fd) {
    std::string text;
    pollfd p{fd, POLLIN, 0};
    while (text.find('\n') == std::string::npos) {
        // The limit is per wait, so a number arriving in pieces, such as "9" then "9\n", restarts
        // it.
        if (poll(&p, 1, 10000) <= 0)
            throw std::runtime_error("Xvfb did not report a display in 10 s");
        char buffer[32];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
            throw std::runtime_error("Xvfb exited before reporting a display");
        text.append(buffer, static_cast<size_t>(n));
    }
    return text.substr(0, text.find('\n'));
}

}  // namespace

VirtualDisplay::VirtualDisplay(int width, int height) {
    int fds[2];
    if (pipe(fds) != 0)
        throw std::runtime_error("pipe failed");
    // Only the read end is closed on exec; Xvfb must inherit the write end, whose number it gets
    // as an argument.
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    try {
        server_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                     screen, "-nolisten", "tcp", "-noreset"});
        // While this copy stays open, read cannot report end of file if Xvfb exits early.
        close(fds[1]);
        name_ = ":" + ReadDisplayNumber(fds[0]);
        close(fds[0]);
        close(null_fd);
    } catch (...) {
        close(null_fd);
        close(fds[0]);
        close(fds[1]);
        throw;
    }
    if (const char* current = std::getenv("DISPLAY")) {
        // Separates a DISPLAY that was set but empty from one that was unset.
        had_previous_ = true;
        previous_ = current;
    }
    setenv("DISPLAY", name_.c_str(), 1);
}

VirtualDisplay::~VirtualDisplay() {
    if (had_previous_)
        setenv("DISPLAY", previous_.c_str(), 1);
    else
        unsetenv("DISPLAY");
}

std::unique_ptr<VirtualDisplay> VirtualDisplay::IfNeeded() {
    const char* current = std::getenv("DISPLAY");
    if (current != nullptr && *current != '\0')
        return nullptr;
    return std::make_unique<VirtualDisplay>();
}

}  // namespace exhibra::demo

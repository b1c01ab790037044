#include "platform/quit_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

namespace exhibra::platform {
namespace {

std::atomic<int> signal_pipe{-1};
struct sigaction previous_int {};
struct sigaction previous_term {};

void OnSignal(int signal_number) {
    int saved = errno;
    int fd = signal_pipe.load();
    if (fd >= 0) {
        auto byte = static_cast<char>(signal_number);
        [[maybe_unused]] ssize_t ignored = ::write(fd, &byte, 1);
    }
    errno = saved;
}

}  // namespace

QuitOnSignals::QuitOnSignals(std::function<void()> quit) : quit_(std::move(quit)) {
    if (::pipe2(pipe_, O_CLOEXEC) != 0)
        return;
    signal_pipe.store(pipe_[1]);
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, &previous_int);
    sigaction(SIGTERM, &action, &previous_term);
    watcher_ = std::thread([this] {
        char byte = 0;
        // A zero byte is the destructor's wake-up; anything else is a signal.
        while (::read(pipe_[0], &byte, 1) == 1 && byte != 0) {
            if (quit_)
                quit_();
        }
    });
}

QuitOnSignals::~QuitOnSignals() {
    if (pipe_[0] < 0)
        return;
    sigaction(SIGINT, &previous_int, nullptr);
    sigaction(SIGTERM, &previous_term, nullptr);
    signal_pipe.store(-1);
    char stop = 0;
    [[maybe_unused]] ssize_t ignored = ::write(pipe_[1], &stop, 1);
    if (watcher_.joinable())
        watcher_.join();
    ::close(pipe_[0]);
    ::close(pipe_[1]);
}

}  // namespace exhibra::platform

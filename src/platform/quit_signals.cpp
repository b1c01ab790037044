/*
 * Brings SIGINT and SIGTERM to an ordinary thread by two routes: a signal descriptor collects the
 * blocked ones, and a handler writes the others to a pipe. The watcher thread polls both and calls
 * the quit function there, free of the limits on code inside a handler. The handler can reach only
 * globals, so one QuitOnSignals may live at a time.
 */
#include "platform/quit_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

namespace exhibra::platform {
namespace {

std::atomic<int> signal_pipe{-1};
struct sigaction previous_int {};
struct sigaction previous_term {};

sigset_t QuitSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    return signals;
}

void OnSignal(int signal_number) {
    // The interrupted code may be about to read errno, which write can change.
    int saved = errno;
    int fd = signal_pipe.load();
    if (fd >= 0) {
        auto byte = static_cast<char>(signal_number);
        [[maybe_unused]] ssize_t ignored = ::write(fd, &byte, 1);
    }
    errno = saved;
}

}  // namespace

void BlockQuitSignals() {
    const sigset_t signals = QuitSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

QuitOnSignals::QuitOnSignals(std::function<void()> quit) : quit_(std::move(quit)) {
    // The descriptors stay at -1, which tells the destructor that there is nothing to undo.
    if (::pipe2(pipe_, O_CLOEXEC) != 0)
        return;
    const sigset_t signals = QuitSignals();
    signal_fd_ = ::signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
    // Published before the handlers are installed, so the first signal already finds the pipe.
    signal_pipe.store(pipe_[1]);
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, &previous_int);
    sigaction(SIGTERM, &action, &previous_term);
    watcher_ = std::thread([this] {
        pollfd watched[2] = {{pipe_[0], POLLIN, 0}, {signal_fd_, POLLIN, 0}};
        const nfds_t count = signal_fd_ >= 0 ? 2 : 1;
        for (;;) {
            if (::poll(watched, count, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (watched[0].revents != 0) {
                char byte = 0;
                // A zero byte is the destructor's wake-up; anything else is a signal.
                if (::read(pipe_[0], &byte, 1) != 1 || byte == 0)
                    return;
                if (quit_)
                    quit_();
            }
            signalfd_siginfo info{};
            // The descriptor does not block, so this drains what is pending and then returns to
            // poll.
            while (count == 2 && watched[1].revents != 0 &&
                   ::read(signal_fd_, &info, sizeof info) == sizeof info) {
                if (quit_)
                    quit_();
            }
        }
    });
}

QuitOnSignals::~QuitOnSignals() {
    if (pipe_[0] < 0)
        return;
    // The order matters: handlers go back first, then the watcher is woken and joined, and only
    // then are the descriptors it polls closed.
    sigaction(SIGINT, &previous_int, nullptr);
    sigaction(SIGTERM, &previous_term, nullptr);
    signal_pipe.store(-1);
    char stop = 0;
    [[maybe_unused]] ssize_t ignored = ::write(pipe_[1], &stop, 1);
    if (watcher_.joinable())
        watcher_.join();
    ::close(pipe_[0]);
    ::close(pipe_[1]);
    if (signal_fd_ >= 0)
        ::close(signal_fd_);
}

}  // namespace exhibra::platform

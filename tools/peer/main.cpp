// A stand-in for the mirroring peer: acknowledges discovery requests addressed to its id, serves
// the line exchange on the session port, and prints every command it receives.
#include <fmt/format.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "core/log.h"
#include "core/numbers.h"
#include "peerlink/end_point.h"
#include "peerlink/tcp_line_server.h"
#include "peerlink/texts.h"
#include "peerlink/udp_messenger.h"

namespace {

using namespace exhibra;
using namespace exhibra::peerlink;

constexpr std::string_view kUsage =
    "usage: exhibra-peer --name ID [--port N] [--ack-port N] [--bind ADDRESS]\n"
    "  --name      the id the sessions address (the application's device address)\n"
    "  --port      UDP port of requests and commands, TCP port of the line link (2112)\n"
    "  --ack-port  port that acknowledgements go to (port + 1)\n"
    "  --bind      local address to listen on (0.0.0.0; broadcasts need 0.0.0.0)\n";

// Defaults apply to whatever the command line leaves out. An empty ack_port means it follows port,
// so --port 3000 alone gives 3001.
struct Options {
    std::string name;
    int port = texts::kDefaultSessionPort;
    std::optional<int> ack_port;
    std::string bind{texts::kAnyAddress};
};

// Reads strict key and value pairs, and returns nullopt for an unknown key, a bad port, an
// unparsable bind address or a missing --name. When an option is repeated, the last value wins.
std::optional<Options> ParseOptions(int argc, char** argv) {
    Options options;
    bool has_name = false;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string_view key = argv[i];
        std::string_view value = argv[i + 1];
        if (key == "--name") {
            options.name = value;
            has_name = true;
        } else if (key == "--port" || key == "--ack-port") {
            auto port = core::ParseInt32(value);
            if (!port || *port <= 0 || *port > 65535)
                return std::nullopt;
            (key == "--port" ? options.port : options.ack_port.emplace()) = *port;
        } else if (key == "--bind") {
            options.bind = value;
        } else {
            return std::nullopt;
        }
    }
    // An even argc means a key without a value: "--name a --port" gives argc 4, so the loop
    // handles the name and stops before the dangling key. The address is parsed here only to
    // validate it, which lets main dereference the same parse unchecked.
    if (argc % 2 == 0 || !has_name || !EndPoint::Parse(options.bind, 0))
        return std::nullopt;
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    auto options = ParseOptions(argc, argv);
    if (!options) {
        // fputs needs a terminating null, which kUsage has because it views a whole string
        // literal.
        std::fputs(kUsage.data(), stderr);
        return 2;
    }
    // Blocked before any thread starts, so that only sigwait below sees them.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    // New threads inherit this mask. Without it, a stop signal would take its default action and
    // end the process before the Stop calls below.
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    try {
        const uint32_t bind = EndPoint::Parse(options->bind, 0)->Address;
        UdpMessenger messenger(options->port, options->ack_port.value_or(options->port + 1),
                               options->name, "peer", texts::kDefaultBroadcastAddress, bind);
        messenger.SetOnMessage([](const std::string& text, const EndPoint&) {
            // The received text is passed as an argument, so braces inside it are printed and not
            // treated as format fields.
            core::Log(fmt::format(fmt::runtime(texts::kPeerDatagramFormat), text));
        });
        TcpLineServer server(options->port, bind);
        server.SetOnMessage([](const std::string& line, const std::optional<EndPoint>&) {
            core::Log(fmt::format(fmt::runtime(texts::kPeerLineFormat), line));
        });
        std::exception_ptr server_failure;
        std::atomic<bool> server_ended{false};
        // The lambda captures locals by reference, so the thread has to be joined before they go
        // out of scope.
        std::thread serving([&] {
            try {
                server.Start();
            } catch (...) {
                // An exception leaving the thread function would terminate the process, so it is
                // stored here and rethrown on the main thread after join.
                server_failure = std::current_exception();
            }
            // Set on success and failure alike; otherwise the wait loop below would spin forever
            // when Start fails before the server is running.
            server_ended = true;
        });
        // Start blocks while it serves; it is listening once IsRunning turns true.
        while (!server.IsRunning() && !server_ended)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!server_ended) {
            // UDP starts only once the TCP side is listening, so a client that gets an
            // acknowledgement can open the line link at once.
            messenger.Start();
            core::Log(texts::kPeerReadyLine);
            int signal = 0;
            // Blocks the main thread until SIGINT or SIGTERM arrives, while the other threads do
            // the work.
            sigwait(&stop_signals, &signal);
            messenger.Stop();
            server.Stop();
        }
        // Reached on both paths. After it, server_failure can be read without a lock because the
        // writing thread has finished.
        serving.join();
        if (server_failure)
            std::rethrow_exception(server_failure);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "exhibra-peer: %s\n", error.what());
        return 1;
    }
    return 0;
}

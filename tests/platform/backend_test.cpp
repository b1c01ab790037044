/*
 * Checks how a host is chosen, by name, arguments, environment or default, how a headless host
 * drives its application delegate from launch to termination, and how signals become quit
 * callbacks. The host makes the delegate from a registered class name, so the tests see its calls
 * only through a static log, which each test using it clears first.
 */
#include <gtest/gtest.h>

#include <csignal>

#include "platform/backends.h"
#include "platform/headless/headless_host.h"
#include "platform/quit_signals.h"

namespace exhibra::platform {
namespace {

TEST(Backends, ChosenByNameOrByPriorityAmongSupportedOnes) {
    RegisterBuiltInBackends();
    // The false predicate must rule this entry out both by name and in the default choice, as it
    // has a null in place of a factory.
    RegisterBackend({"test-unsupported", 100, [] { return false; }, nullptr});
    EXPECT_EQ(CreateHost("test-unsupported"), nullptr);
    EXPECT_EQ(CreateHost("no-such-backend"), nullptr);
    HostOptions options;
    options.defaults_file = std::filesystem::temp_directory_path() / "exhibra-backend-test.plist";
    auto host = CreateHost("headless", options);
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->BackendName(), "headless");
    EXPECT_EQ(&CurrentHost(), host.get());
    // Destroying the host also clears the current one, before the next is created.
    host.reset();
    EXPECT_EQ(CurrentHostOrNull(), nullptr);
    auto chosen = CreateHost(std::nullopt, options);
    ASSERT_NE(chosen, nullptr);
    // Which backend wins depends on the machine, so only the unsupported one is excluded.
    EXPECT_NE(chosen->BackendName(), "test-unsupported");
    chosen.reset();
    std::filesystem::remove(options.defaults_file);
}

TEST(Backends, NamedOnTheCommandLine) {
    const char* headless_args[] = {"exhibra", "--headless"};
    const char* named_args[] = {"exhibra", "--backend=desktop"};
    const char* none[] = {"exhibra"};
    EXPECT_EQ(BackendFromArguments(2, headless_args), "headless");
    EXPECT_EQ(BackendFromArguments(2, named_args), "desktop");
    ::unsetenv("EXHIBRA_BACKEND");
    // The variable is unset first, so that a value from the caller's environment cannot answer
    // here.
    EXPECT_EQ(BackendFromArguments(1, none), std::nullopt);
    ::setenv("EXHIBRA_BACKEND", "headless", 1);
    EXPECT_EQ(BackendFromArguments(1, none), "headless");
    ::unsetenv("EXHIBRA_BACKEND");
}

// Logs the entry points the host calls.
class LoggingDelegate : public ApplicationDelegate {
  public:
    static std::vector<std::string>& Log() {
        static std::vector<std::string> log;
        return log;
    }
    bool WillFinishLaunching(Application&) override { return Add("will finish"); }
    bool FinishedLaunching(Application&) override {
        // The quit is posted, not called, so launching goes on: "activated" is still logged before
        // "terminate".
        CurrentHost().PostToMain([] { CurrentHost().Quit(); });
        return Add("finished");
    }
    void OnActivated(Application&) override { Add("activated"); }
    void WillTerminate(Application&) override { Add("terminate"); }
    bool OpenUrl(Application&, const std::string& url) override { return Add("open " + url); }

  private:
    static bool Add(std::string entry) {
        Log().push_back(std::move(entry));
        return true;
    }
};

// Registers the class during static initialization, before a test asks for it by name.
const ClassRegistration<LoggingDelegate> kLoggingDelegate("TestLoggingDelegate");

TEST(Host, RunLaunchesTheNamedDelegateAndTerminatesOnQuit) {
    LoggingDelegate::Log().clear();
    headless::HeadlessOptions options;
    options.delegate_class = "TestLoggingDelegate";
    headless::HeadlessHost host(options);
    EXPECT_EQ(host.Run(), 0);
    EXPECT_EQ(LoggingDelegate::Log(),
              (std::vector<std::string>{"will finish", "finished", "activated", "terminate"}));

    headless::HeadlessOptions unknown;
    unknown.delegate_class = "NoSuchDelegate";
    headless::HeadlessHost other(unknown);
    EXPECT_EQ(other.Run(), 1);
    EXPECT_FALSE(other.Launch());
}

TEST(Host, HeadlessLaunchAndSystemHandOvers) {
    LoggingDelegate::Log().clear();
    headless::HeadlessOptions options;
    options.delegate_class = "TestLoggingDelegate";
    headless::HeadlessHost host(options);
    // Launch without Run: the delegate has posted its quit, yet no "terminate" is in the log when
    // the URL has been opened.
    ASSERT_TRUE(host.Launch());
    EXPECT_TRUE(host.OpenUrlFromSystem("app://x?y"));
    EXPECT_EQ(LoggingDelegate::Log(),
              (std::vector<std::string>{"will finish", "finished", "activated", "open app://x?y"}));
    EXPECT_TRUE(host.QuitRequested());
}

TEST(QuitOnSignals, TurnsTerminationSignalsIntoQuit) {
    std::mutex mutex;
    std::condition_variable quit;
    int quits = 0;
    // Must exist before the signals are raised, since the default action of either would end the
    // test program.
    QuitOnSignals signals([&] {
        std::lock_guard lock(mutex);
        ++quits;
        quit.notify_all();
    });
    ::raise(SIGTERM);
    ::raise(SIGINT);
    // The predicate is checked before waiting, so callbacks that have already run still count. The
    // lock is declared last and so released before the signal object is destroyed.
    std::unique_lock lock(mutex);
    EXPECT_TRUE(quit.wait_for(lock, std::chrono::seconds(10), [&] { return quits == 2; }));
}

}  // namespace
}  // namespace exhibra::platform

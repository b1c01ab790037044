// The desktop host's main thread and URL handlers.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>
#include <vector>

#include "core/log.h"
#include "desktop_fixture.h"

namespace exhibra::desktop_test {
namespace {

using DesktopHostTest = DesktopFixture;

TEST_F(DesktopHostTest, PostingsRunOnceInOrderOnTheMainThreadAndNeverInside) {
    std::vector<int> ran;
    bool all_on_main = true;
    bool inside = false;
    host_->PostToMain([&] {
        ran.push_back(0);
        // A posting made on the main thread waits for its turn.
        host_->PostToMain([&] { ran.push_back(3); });
        inside = ran.size() != 1;
    });
    host_->PostToMain([&] { ran.push_back(1); });
    std::thread worker([&] {
        host_->PostToMain([&] {
            all_on_main = all_on_main && host_->IsMainThread();
            ran.push_back(2);
        });
    });
    worker.join();
    EXPECT_TRUE(ran.empty());
    ASSERT_TRUE(RunUntil([&] { return ran.size() == 4; }));
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_TRUE(all_on_main);
    EXPECT_FALSE(inside);
}

TEST_F(DesktopHostTest, PostingsStillPendingWhenTheHostGoesAreDropped) {
    bool ran = false;
    host_->PostToMain([&] {
        platform::CurrentHost();
        ran = true;
    });
    host_->PostBackgroundAfter(0ms, [&] { ran = true; });
    // As at the end of the application's main: the host is no longer current when it goes.
    current_.reset();
    host_.reset();
    EXPECT_FALSE(ran);
}

// A URL scheme with a handler of the desktop's own kind: a desktop entry that runs `true`.
void InstallSchemeHandler(const std::filesystem::path& home, const std::string& scheme) {
    const auto applications = home / "data" / "applications";
    std::filesystem::create_directories(applications);
    std::ofstream(applications / "exhibra-test-handler.desktop")
        << "[Desktop Entry]\nType=Application\nName=Test handler\nExec=true %u\n"
           "MimeType=x-scheme-handler/"
        << scheme << ";\n";
    std::ofstream(home / "config" / "mimeapps.list") << "[Default Applications]\nx-scheme-handler/"
                                                     << scheme << "=exhibra-test-handler.desktop\n";
}

TEST_F(DesktopHostTest, UrlsOpenThroughTheDesktopsSchemeHandlers) {
    InstallSchemeHandler(home_->Path(), "exhibratest");
    auto& app = host_->App();
    EXPECT_TRUE(app.CanOpenUrl("exhibratest://hall/1"));
    EXPECT_TRUE(app.OpenUrl("exhibratest://hall/1"));
    EXPECT_FALSE(app.CanOpenUrl("exhibranone://hall/1"));
    EXPECT_FALSE(app.OpenUrl("exhibranone://hall/1"));
    EXPECT_FALSE(app.CanOpenUrl("no scheme at all"));
}

TEST_F(DesktopHostTest, UrlsOfLocalSchemesAreNeverHandedOn) {
    // Even a scheme with a handler: a page must not open local files through the desktop.
    InstallSchemeHandler(home_->Path(), "file");
    core::LogCapture log;
    auto& app = host_->App();
    for (const char* url :
         {"file:///etc/passwd", "FILE:///etc/passwd", "data:text/plain,x", "javascript:alert(1)"}) {
        EXPECT_FALSE(app.CanOpenUrl(url)) << url;
        EXPECT_FALSE(app.OpenUrl(url)) << url;
    }
    EXPECT_EQ(log.Count("Open URL refused"), 4);
}

}  // namespace
}  // namespace exhibra::desktop_test

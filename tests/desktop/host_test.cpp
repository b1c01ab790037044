// The desktop host's main thread and URL handlers.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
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

// Every scheme the virtual file system serves, the help viewer's and `file` name a location:
// even with a program registered for each, none is handed on, CanOpenUrl says no (so a page's
// open-app request takes its fallback route), and the log names the scheme but not the URL.
TEST_F(DesktopHostTest, LocationSchemesAreNeverHandedOnEvenWithAProgram) {
    const auto home = home_->Path();
    const auto record = home / "opened.txt";
    const auto program = home / "record-url";
    std::ofstream(program) << "#!/bin/sh\necho \"$1\" >> '" << record.string() << "'\n";
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    std::vector<std::string> locations = {"file", "help", "ghelp"};
    for (const char* const* served = g_vfs_get_supported_uri_schemes(g_vfs_get_default());
         served != nullptr && *served != nullptr; ++served) {
        if (std::find(locations.begin(), locations.end(), *served) == locations.end())
            locations.emplace_back(*served);
    }
    const auto applications = home / "data" / "applications";
    std::filesystem::create_directories(applications);
    std::ofstream entry(applications / "exhibra-test-recorder.desktop");
    entry << "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" << program.string()
          << " %u\nMimeType=x-scheme-handler/exhibratest;";
    std::ofstream defaults(home / "config" / "mimeapps.list");
    defaults
        << "[Default Applications]\nx-scheme-handler/exhibratest=exhibra-test-recorder.desktop\n";
    for (const auto& scheme : locations) {
        entry << "x-scheme-handler/" << scheme << ";";
        defaults << "x-scheme-handler/" << scheme << "=exhibra-test-recorder.desktop\n";
    }
    entry << "\n";
    entry.close();
    defaults.close();

    core::LogCapture log;
    auto& app = host_->App();
    for (const auto& scheme : locations) {
        const std::string url = scheme + "://server/share/secret-name";
        EXPECT_FALSE(app.CanOpenUrl(url)) << url;
        EXPECT_FALSE(app.CanOpenUrl(scheme + "://")) << scheme;
        EXPECT_FALSE(app.OpenUrl(url)) << url;
        EXPECT_EQ(log.Count("Open URL refused, the scheme names a location: " + scheme), 1)
            << scheme;
    }
    EXPECT_EQ(log.Count("secret-name"), 0);
    // The same program opens a scheme that names no location.
    EXPECT_TRUE(app.CanOpenUrl("exhibratest://hall/1"));
    EXPECT_TRUE(app.OpenUrl("exhibratest://hall/1"));
    std::string opened;
    ASSERT_TRUE(RunUntil([&] {
        std::ifstream in(record);
        std::stringstream text;
        text << in.rdbuf();
        opened = text.str();
        return !opened.empty();
    }));
    EXPECT_EQ(opened, "exhibratest://hall/1\n");
}

}  // namespace
}  // namespace exhibra::desktop_test

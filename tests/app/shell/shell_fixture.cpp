/*
 * Gives each test its own temporary folder tree, configuration files and headless host, and takes
 * them down again afterwards. The constructor points the platform's bundle and documents folders
 * into that tree and writes a default configuration, which a test may overwrite before it
 * launches. MakeHost creates the host and resets the process-wide state, and Launch starts the
 * application on it, making a host first if there is none. The lookups for the delegate, web view,
 * requests and alerts read from that host, so they need it to exist, and in most cases a launched
 * application too.
 */
#include "shell/shell_fixture.h"

#include <fstream>
#include <random>

#include "app/application.h"
#include "app/data/offline_data.h"
#include "app/data/store_folder.h"
#include "app/data/texts.h"
#include "app/texts.h"
#include "platform/paths.h"
#include "shell/loopback_peer.h"

namespace exhibra::app::testing {
namespace {

// Two random numbers go into the name so that test processes running side by side don't share a
// folder.
std::filesystem::path NewFolder() {
    std::random_device random;
    auto folder = std::filesystem::temp_directory_path() /
                  ("exhibra-shell-" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directories(folder);
    return folder;
}

// Creates the parent folders first, because an ofstream doesn't. Opening truncates, so a second
// call for the same file replaces its text.
void WriteFile(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

}  // namespace

// The initialisers follow the order of declaration: `bundle_` is built from `root_`, and
// `peer_port_` must be set before the body writes it into the configuration.
ShellTest::ShellTest() : root_(NewFolder()), bundle_(root_ / "bundle"), peer_port_(FreePeerPort()) {
    std::filesystem::create_directories(bundle_);
    platform::SetBundleFolder(bundle_);
    platform::SetDocumentsFolder(root_ / "Documents");
    WriteConfiguration(kStartUrl);
}

ShellTest::~ShellTest() {
    // A test that made no host has nothing to reset. Otherwise the process state is reset while
    // the host is still alive, and only then is the host destroyed.
    if (host_) {
        ResetProcessState();
        host_.reset();
    }
    platform::SetBundleFolder({});
    platform::SetDocumentsFolder({});
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

// The arguments go into the XML unescaped, so a URL containing "&" has to be passed as "&amp;".
// The home page address is fixed here, and tests that count home page loads compare with it.
void ShellTest::WriteConfiguration(const std::string& start_url,
                                   const std::string& service_base_url) {
    WriteFile(bundle_ / std::string(texts::ConfigFileName),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
              "<key>StartUrl</key><string>" +
                  start_url +
                  "</string><key>HomeUrl</key><string>http://127.0.0.1:8080/home.html</string>"
                  "<key>ServiceBaseUrl</key><string>" +
                  service_base_url +
                  "</string>"
                  "<key>AppIdentifier</key><string>org.example.test</string>"
                  "<key>" +
                  std::string(texts::ConfigPeerBroadcastAddressKey) +
                  "</key><string>127.0.0.1</string><key>" + std::string(texts::ConfigPeerPortKey) +
                  "</key><string>" + std::to_string(peer_port_) + "</string></dict></plist>\n");
}

// Writes three specifiers: a group without a key, the mode with `mode_default` as its integer
// default, and a text field whose default is "from-bundle".
void ShellTest::WriteSettingsBundle(int mode_default) {
    WriteFile(bundle_ / "Settings.bundle" / std::string(texts::SettingsPlistName),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
              "<key>PreferenceSpecifiers</key><array>"
              "<dict><key>Type</key><string>PSGroupSpecifier</string></dict>"
              "<dict><key>Type</key><string>PSMultiValueSpecifier</string>"
              "<key>Key</key><string>" +
                  std::string(texts::ModeKey) + "</string><key>DefaultValue</key><integer>" +
                  std::to_string(mode_default) +
                  "</integer></dict>"
                  "<dict><key>Type</key><string>PSTextFieldSpecifier</string>"
                  "<key>Key</key><string>" +
                  std::string(texts::OverrideKey) +
                  "</string><key>DefaultValue</key><string>from-bundle</string></dict>"
                  "</array></dict></plist>\n");
}

void ShellTest::WriteStoreRecord(const std::vector<service::FileEntry>& entries) {
    data::OfflineData record;
    // A fixed time keeps the written record the same from run to run.
    record.Timestamp = core::DateTime::FromUnixSeconds(1'700'000'000);
    service::FileGroup group;
    group.Files = entries;
    record.Groups = std::vector<service::FileGroup>{group};
    WriteFile(data::StoreFolder() / std::string(data::texts::DataFileName),
              data::WriteRecordDocument(record));
}

std::string ShellTest::LocalPageTitle(const std::string& html) {
    // The marker is tested first, so a missing-entry page gives "missing" even if it has a
    // heading.
    if (html.find("class=\"missing\"") != std::string::npos)
        return "missing";
    const size_t start = html.find("<h1>");
    const size_t end = html.find("</h1>");
    if (start == std::string::npos || end == std::string::npos)
        return "?";
    // Skips the four characters of the opening tag: in "<h1>Map</h1>" start is 0 and end is 7, so
    // 3 characters from position 4 give "Map".
    return html.substr(start + 4, end - start - 4);
}

platform::headless::HeadlessHost& ShellTest::MakeHost(const std::string& routes) {
    platform::headless::HeadlessOptions options;
    options.routes = routes;
    // The addresses are copied at this point, so a test that wants the device to have one must
    // fill `addresses_` before the host is made.
    options.addresses = addresses_;
    host_ = std::make_unique<platform::headless::HeadlessHost>(options);
    ResetProcessState();
    RegisterShellClasses();
    return *host_;
}

void ShellTest::Launch(const std::string& routes) {
    // With a host already made, `routes` is ignored. That lets a test call MakeHost, adjust the
    // host and then launch it.
    if (!host_)
        MakeHost(routes);
    ASSERT_TRUE(host_->Launch());
}

AppDelegate& ShellTest::Delegate() {
    const auto current = AppDelegate::Current();
    // ASSERT macros need a function returning void, so this one and Web() use EXPECT. Call them
    // only after a launch.
    EXPECT_NE(current, nullptr);
    return *current;
}

WebViewController& ShellTest::Main() {
    return *Delegate().MainController;
}

platform::headless::HeadlessWebView& ShellTest::Web() {
    const auto web = host_->LastWebView();
    EXPECT_NE(web, nullptr);
    return *web;
}

std::vector<std::string> ShellTest::RequestedUrls() {
    std::vector<std::string> urls;
    // Loads of other kinds, such as local HTML, are left out, so positions here can differ from
    // those in Loads().
    for (const auto& load : Web().Loads()) {
        if (load.kind == platform::headless::RecordedLoad::Kind::Request)
            urls.push_back(load.url);
    }
    return urls;
}

std::vector<std::string> ShellTest::VisibleAlertTitles() {
    std::vector<std::string> titles;
    for (const auto& alert : host_->VisibleAlertViews())
        titles.push_back(alert->Title());
    return titles;
}

void ShellTest::ShowPage(const std::string& url) {
    Web().CompleteNavigation(url);
    // Runs what the finished navigation posted, so the caller sees its effects on return.
    host_->RunUntilIdle();
}

}  // namespace exhibra::app::testing

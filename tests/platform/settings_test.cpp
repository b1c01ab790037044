#include <gtest/gtest.h>

#include <fstream>

#include "platform/bundle.h"
#include "platform/headless/headless_host.h"
#include "platform/user_defaults.h"

namespace exhibra::platform {
namespace {

namespace fs = std::filesystem;

class TempFolder {
  public:
    TempFolder() {
        std::string pattern = fs::temp_directory_path() / "exhibra-settings-XXXXXX";
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& Path() const { return path_; }
    void Write(const fs::path& name, const std::string& text) const {
        fs::create_directories((path_ / name).parent_path());
        std::ofstream(path_ / name) << text;
    }

  private:
    fs::path path_;
};

TEST(UserDefaults, PersistsEveryKindAndRegisteredDefaultsAnswerOnlyWhenUnset) {
    TempFolder folder;
    fs::path file = folder.Path() / "config" / "defaults.plist";
    {
        UserDefaults defaults(file, nullptr);
        defaults.RegisterDefaults({{"mode", int64_t{2}}, {"name", std::string("fallback")}});
        EXPECT_EQ(defaults.IntegerForKey("mode"), 2);
        EXPECT_EQ(defaults.StringForKey("name"), "fallback");
        EXPECT_EQ(defaults.StringForKey("absent"), std::nullopt);
        defaults.SetInteger("mode", 5);
        defaults.SetInteger("negative", -7);
        defaults.SetString("name", "chosen");
        defaults.SetString("empty", "");
        defaults.SetBool("flag", true);
    }
    UserDefaults again(file, nullptr);
    again.RegisterDefaults({{"mode", int64_t{2}}});
    EXPECT_EQ(again.IntegerForKey("mode"), 5);  // the user's choice wins
    EXPECT_EQ(again.IntegerForKey("negative"), -7);
    EXPECT_EQ(again.StringForKey("name"), "chosen");
    EXPECT_EQ(again.StringForKey("empty"), "");
    EXPECT_TRUE(again.BoolForKey("flag"));
    EXPECT_EQ(again.StringForKey("mode"), "5");
    again.RemoveObject("mode");
    EXPECT_EQ(again.IntegerForKey("mode"), 2);
}

TEST(UserDefaults, NotifiesChangesMadeHereAndInTheFile) {
    TempFolder folder;
    fs::path file = folder.Path() / "defaults.plist";
    NotificationCenter center;
    int notices = 0;
    center.AddObserver(kUserDefaultsDidChangeNotification, [&](const Notification&) { ++notices; });
    UserDefaults mine(file, &center);
    UserDefaults settings_app(file, nullptr);  // another writer of the same file
    mine.SetInteger("mode", 1);
    EXPECT_EQ(notices, 1);
    EXPECT_TRUE(mine.Synchronize());
    EXPECT_EQ(notices, 1);  // nothing new in the file
    settings_app.Synchronize();
    settings_app.SetInteger("mode", 3);
    EXPECT_TRUE(mine.Synchronize());
    EXPECT_EQ(notices, 2);
    EXPECT_EQ(mine.IntegerForKey("mode"), 3);
}

TEST(UserDefaults, AFileThatDoesNotReadStartsEmpty) {
    TempFolder folder;
    folder.Write("defaults.plist", "not a property list");
    UserDefaults defaults(folder.Path() / "defaults.plist", nullptr);
    EXPECT_EQ(defaults.ObjectForKey("anything"), std::nullopt);
    defaults.SetString("key", "value");
    EXPECT_EQ(UserDefaults(folder.Path() / "defaults.plist", nullptr).StringForKey("key"), "value");
}

constexpr const char* kRootPlist = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>PreferenceSpecifiers</key>
  <array>
    <dict>
      <key>Type</key><string>PSGroupSpecifier</string>
      <key>Title</key><string>Mode</string>
    </dict>
    <dict>
      <key>Type</key><string>PSMultiValueSpecifier</string>
      <key>Key</key><string>mode</string>
      <key>DefaultValue</key><integer>2</integer>
    </dict>
    <dict>
      <key>Type</key><string>PSTextFieldSpecifier</string>
      <key>Key</key><string>override</string>
      <key>DefaultValue</key><string>text</string>
    </dict>
    <dict>
      <key>Key</key><integer>7</integer>
    </dict>
    <string>not a dictionary</string>
  </array>
</dict>
</plist>
)";

TEST(SettingsBundle, ReadsTheSpecifiersAsWritten) {
    TempFolder folder;
    folder.Write("Settings.bundle/Root.plist", kRootPlist);
    Bundle bundle(folder.Path());
    auto path = bundle.PathForResource("Root", "plist");
    ASSERT_TRUE(path.has_value());
    auto specifiers = ReadSettingsBundle(*path);
    ASSERT_TRUE(specifiers.has_value());
    ASSERT_EQ(specifiers->size(), 5u);
    EXPECT_EQ((*specifiers)[0].key, std::nullopt);
    EXPECT_EQ((*specifiers)[0].title, "Mode");
    EXPECT_EQ((*specifiers)[1].key, "mode");
    EXPECT_EQ((*specifiers)[1].default_value, DefaultsValue(int64_t{2}));
    EXPECT_EQ((*specifiers)[2].key, "override");
    EXPECT_EQ((*specifiers)[2].default_value, DefaultsValue(std::string("text")));
    EXPECT_EQ((*specifiers)[3].key, std::nullopt);  // a key that is no text
    EXPECT_EQ((*specifiers)[4].type, std::nullopt);
}

TEST(SettingsBundle, MissingOrMalformedListsGiveNothingOrEmpty) {
    TempFolder folder;
    folder.Write("array.plist", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>");
    folder.Write("nolist.plist", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>");
    folder.Write("broken.plist", "<plist><dict><key>x</key>");
    EXPECT_EQ(ReadSettingsBundle(folder.Path() / "missing.plist"), std::nullopt);
    EXPECT_EQ(ReadSettingsBundle(folder.Path() / "array.plist"), std::nullopt);
    EXPECT_EQ(ReadSettingsBundle(folder.Path() / "broken.plist"), std::nullopt);
    auto empty = ReadSettingsBundle(folder.Path() / "nolist.plist");
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->empty());
}

TEST(Bundle, FindsResourcesInsideTheBundleOnly) {
    TempFolder folder;
    folder.Write("bundle/cover.png", "x");
    folder.Write("secret", "x");
    Bundle bundle(folder.Path() / "bundle");
    EXPECT_EQ(bundle.PathForResource("cover", "png"), folder.Path() / "bundle" / "cover.png");
    EXPECT_EQ(bundle.PathForResource("cover.png"), folder.Path() / "bundle" / "cover.png");
    EXPECT_EQ(bundle.PathForResource("cover"), std::nullopt);
    EXPECT_EQ(bundle.PathForResource("../secret"), std::nullopt);
    EXPECT_EQ(bundle.PathForResource(".."), std::nullopt);
}

TEST(DeviceOwnerAuth, IsASettingThatIsOffByDefault) {
    headless::HeadlessHost host;
    EXPECT_FALSE(host.CanEvaluateDeviceOwnerAuthentication());
    host.SetDeviceOwnerAuth(true);
    EXPECT_TRUE(host.CanEvaluateDeviceOwnerAuthentication());
}

}  // namespace
}  // namespace exhibra::platform

namespace exhibra::platform {
namespace {

TEST(UserDefaults, ReturningToTheForegroundTakesInSettingsChangedMeanwhile) {
    headless::HeadlessHost host;
    int notices = 0;
    host.Notifications().AddObserver(kUserDefaultsDidChangeNotification,
                                     [&](const Notification&) { ++notices; });
    host.Defaults().SetInteger("mode", 1);
    ASSERT_EQ(notices, 1);
    UserDefaults settings_app(host.Defaults().File(), nullptr);
    settings_app.SetInteger("mode", 4);
    EXPECT_EQ(host.Defaults().IntegerForKey("mode"), 1);
    host.EnterForeground();
    EXPECT_EQ(notices, 2);
    EXPECT_EQ(host.Defaults().IntegerForKey("mode"), 4);
    host.Activate();  // nothing new
    EXPECT_EQ(notices, 2);
}

}  // namespace
}  // namespace exhibra::platform

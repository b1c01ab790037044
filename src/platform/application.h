// The application delegate's entry points, handed-over activities and the application facade.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/object.h"
#include "platform/view_controller.h"

namespace exhibra::platform {

class Application;

// The activity type of a handed-over web page.
inline constexpr const char* kActivityTypeBrowsingWeb = "NSUserActivityTypeBrowsingWeb";

struct UserActivity {
    std::string activity_type;
    std::optional<std::string> webpage_url;
};

// Entry points the platform calls on the main thread. Created by its registered class name.
class ApplicationDelegate : public Object {
  public:
    virtual bool WillFinishLaunching(Application& /*app*/) { return true; }
    virtual bool FinishedLaunching(Application& /*app*/) { return true; }
    virtual bool OpenUrl(Application& /*app*/, const std::string& /*url*/) { return false; }
    virtual bool ContinueUserActivity(Application& /*app*/, const UserActivity& /*activity*/) {
        return false;
    }
    virtual void OnActivated(Application& /*app*/) {}
    virtual void WillEnterForeground(Application& /*app*/) {}
    virtual void OnResignActivation(Application& /*app*/) {}
    virtual void DidEnterBackground(Application& /*app*/) {}
    virtual void WillTerminate(Application& /*app*/) {}
};

struct SystemVersion {
    int major = 0;
    int minor = 0;
    bool AtLeast(int want_major, int want_minor) const {
        return major != want_major ? major > want_major : minor >= want_minor;
    }
};

// The shared application: windows, URL opening, screen and system facts. Main thread.
class Application {
  public:
    virtual ~Application() = default;

    virtual std::shared_ptr<Window> KeyWindow() const = 0;
    // Asks the system to open the URL with whatever handles its scheme. False when nothing
    // could be asked (no handler, a malformed URL).
    virtual bool OpenUrl(const std::string& url) = 0;
    // Whether a handler exists for the URL's scheme.
    virtual bool CanOpenUrl(const std::string& url) const = 0;
    virtual SystemVersion Version() const = 0;
    // The main screen in points, and the part of it below the status bar.
    virtual Rect ScreenBounds() const = 0;
    virtual Rect ApplicationFrame() const = 0;
    virtual std::shared_ptr<ApplicationDelegate> Delegate() const = 0;
};

}  // namespace exhibra::platform

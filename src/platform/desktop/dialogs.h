// Native dialogs of the desktop backend: one-button alert views and alert controllers, as modal
// GTK windows over the application's window.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;

namespace exhibra::platform::desktop {

// What a dialog shows, as tests and logs read it.
struct DialogInfo {
    std::string title;
    std::string message;
    std::vector<std::string> buttons;
};

class Dialogs {
  public:
    Dialogs();
    ~Dialogs();  // closes what is still open
    Dialogs(const Dialogs&) = delete;
    Dialogs& operator=(const Dialogs&) = delete;

    // Opens a dialog over `parent` (may be null); `pressed` gets the button's index once the
    // dialog has closed. `owner` identifies the dialog for Close. Without `take_focus` the dialog
    // shows where it would and waits for the user to come to it.
    void Open(const void* owner, GtkWindow* parent, DialogInfo info,
              std::function<void(int index)> pressed, bool take_focus = true);
    // Closes the dialog of `owner` without a press (its alert went away by other means).
    void Close(const void* owner);
    bool IsOpen(const void* owner) const;

    // Open dialogs, oldest first.
    std::vector<DialogInfo> Visible() const;
    // Activates the button labelled `button` of the newest open dialog whose title is `title`,
    // as a click would. False when there is no such dialog or button.
    bool Press(std::string_view title, std::string_view button);

  private:
    struct Entry;
    static void OnClicked(GtkWidget* button, void* entry);
    void Finish(Entry* entry, int index);
    // Destroys the dialog's window; when it had the focus, the focus goes back to the newest
    // dialog left, or to the window it was over, as a closing dialog of one application does.
    void Destroy(Entry& entry);

    std::vector<std::unique_ptr<Entry>> entries_;
};

}  // namespace exhibra::platform::desktop

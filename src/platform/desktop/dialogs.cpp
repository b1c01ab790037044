/*
 * Builds each dialog as a modal GTK window and keeps an entry for it in a list ordered from oldest
 * to newest. A click goes through OnClicked, which turns the button into an index, to Finish,
 * which unlists the entry, destroys the window and only then runs the callback. Close does the
 * same without the callback, and Press enters through the button's own signal. Destroy needs its
 * entry unlisted beforehand, since it picks the next window to focus from what the list still
 * holds.
 */
#include "platform/desktop/dialogs.h"

#include <gtk/gtk.h>

#include <algorithm>

#ifdef GDK_WINDOWING_X11
// From GDK's X11 backend, declared here: its header brings Xlib's macros into every file built
// with this one.
extern "C" {
GType gdk_x11_surface_get_type(void);
void gdk_x11_surface_set_user_time(GdkSurface* surface, guint32 timestamp);
}
#endif

namespace exhibra::platform::desktop {
namespace {

// Maps the window without asking for the focus: a window manager gives none to a window whose
// user time is 0 when it maps, and presenting would ask it to.
void ShowWithoutFocus(GtkWindow* window) {
    // Realizing creates the surface without mapping it, so the user time can be set before the
    // window manager handles the window.
    gtk_widget_realize(GTK_WIDGET(window));
#ifdef GDK_WINDOWING_X11
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
    // A build with X11 support can still run on another GDK backend, such as Wayland, whose
    // surfaces the X11 call does not accept.
    if (surface != nullptr && G_TYPE_CHECK_INSTANCE_TYPE(surface, gdk_x11_surface_get_type()))
        gdk_x11_surface_set_user_time(surface, 0);
#endif
    gtk_widget_set_visible(GTK_WIDGET(window), TRUE);
}

}  // namespace

// The click handlers hold this entry's address, so it lives on the heap: the list may shift its
// pointers while the entry stays put. `buttons` runs parallel to `info.buttons`, which makes a
// position in one valid in the other.
struct Dialogs::Entry {
    Dialogs* dialogs;
    const void* owner;
    DialogInfo info;
    std::function<void(int)> pressed;
    GtkWidget* window;
    std::vector<GtkWidget*> buttons;
};

Dialogs::Dialogs() = default;

// Callbacks are not run here: a dialog still open ends without a press.
Dialogs::~Dialogs() {
    for (auto& entry : entries_)
        gtk_window_destroy(GTK_WINDOW(entry->window));
}

void Dialogs::Open(const void* owner, GtkWindow* parent, DialogInfo info,
                   std::function<void(int)> pressed, bool take_focus) {
    auto entry = std::make_unique<Entry>(
        Entry{this, owner, std::move(info), std::move(pressed), gtk_window_new(), {}});
    GtkWindow* window = GTK_WINDOW(entry->window);
    gtk_window_set_title(window, entry->info.title.c_str());
    gtk_window_set_modal(window, TRUE);
    gtk_window_set_resizable(window, FALSE);
    gtk_window_set_deletable(window, FALSE);
    if (parent != nullptr)
        gtk_window_set_transient_for(window, parent);
    gtk_window_set_default_size(window, 300, -1);

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
    gtk_widget_set_margin_top(box, 18);
    gtk_widget_set_margin_bottom(box, 18);
    gtk_widget_set_margin_start(box, 18);
    gtk_widget_set_margin_end(box, 18);
    GtkWidget* title = gtk_label_new(entry->info.title.c_str());
    gtk_widget_add_css_class(title, "title-4");
    gtk_label_set_wrap(GTK_LABEL(title), TRUE);
    gtk_box_append(GTK_BOX(box), title);
    if (!entry->info.message.empty()) {
        GtkWidget* message = gtk_label_new(entry->info.message.c_str());
        gtk_label_set_wrap(GTK_LABEL(message), TRUE);
        gtk_label_set_max_width_chars(GTK_LABEL(message), 40);
        gtk_box_append(GTK_BOX(box), message);
    }
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    gtk_widget_set_halign(row, GTK_ALIGN_END);
    for (const auto& label : entry->info.buttons) {
        GtkWidget* button = gtk_button_new_with_label(label.c_str());
        g_signal_connect(button, "clicked", G_CALLBACK(&Dialogs::OnClicked), entry.get());
        gtk_box_append(GTK_BOX(row), button);
        entry->buttons.push_back(button);
    }
    gtk_box_append(GTK_BOX(box), row);
    gtk_window_set_child(window, box);
    if (take_focus)
        gtk_window_present(window);
    else
        ShowWithoutFocus(window);
    entries_.push_back(std::move(entry));
}

void Dialogs::OnClicked(GtkWidget* button, void* data) {
    auto* entry = static_cast<Entry*>(data);
    const auto found = std::find(entry->buttons.begin(), entry->buttons.end(), button);
    entry->dialogs->Finish(entry, static_cast<int>(found - entry->buttons.begin()));
}

void Dialogs::Finish(Entry* entry, int index) {
    const auto found = std::find_if(entries_.begin(), entries_.end(),
                                    [entry](const auto& e) { return e.get() == entry; });
    if (found == entries_.end())
        return;
    // Moving the entry out keeps it and its callback alive until the callback returns, even if
    // that callback changes the list.
    std::unique_ptr<Entry> gone = std::move(*found);
    entries_.erase(found);
    Destroy(*gone);
    // The press may open the next dialog or close others; the entry is already out of the list.
    if (gone->pressed)
        gone->pressed(index);
}

void Dialogs::Close(const void* owner) {
    const auto found = std::find_if(entries_.begin(), entries_.end(),
                                    [owner](const auto& e) { return e->owner == owner; });
    if (found == entries_.end())
        return;
    std::unique_ptr<Entry> gone = std::move(*found);
    entries_.erase(found);
    Destroy(*gone);
}

void Dialogs::Destroy(Entry& entry) {
    GtkWindow* window = GTK_WINDOW(entry.window);
    // Read before the window is destroyed, as is the parent below; neither can be asked of it
    // afterwards.
    const bool had_focus = gtk_window_is_active(window);
    // With A, B and C open from oldest to newest, closing a focused C leads to B, and closing a
    // focused A leads to C. The parent counts only when no dialog is left.
    GtkWindow* next = !entries_.empty() ? GTK_WINDOW(entries_.back()->window)
                                        : gtk_window_get_transient_for(window);
    if (next != nullptr)
        g_object_ref(next);
    gtk_window_destroy(window);
    if (next != nullptr) {
        if (had_focus)
            gtk_window_present(next);
        g_object_unref(next);
    }
}

bool Dialogs::IsOpen(const void* owner) const {
    return std::any_of(entries_.begin(), entries_.end(),
                       [owner](const auto& e) { return e->owner == owner; });
}

std::vector<DialogInfo> Dialogs::Visible() const {
    std::vector<DialogInfo> result;
    for (const auto& entry : entries_)
        result.push_back(entry->info);
    return result;
}

bool Dialogs::Press(std::string_view title, std::string_view button) {
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
        Entry& entry = **it;
        if (entry.info.title != title)
            continue;
        for (size_t i = 0; i < entry.info.buttons.size(); ++i) {
            if (entry.info.buttons[i] == button) {
                // What a pointer click on the button ends in.
                g_signal_emit_by_name(entry.buttons[i], "clicked");
                // The click handler has erased the entry by now, so neither `entry` nor the
                // iterator may be used again.
                return true;
            }
        }
        // The newest dialog with this title decides; an older one of the same title is not tried.
        return false;
    }
    return false;
}

}  // namespace exhibra::platform::desktop

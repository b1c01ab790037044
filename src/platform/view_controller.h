// View controllers with lazy views, lifecycle hooks and modal presentation.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/object.h"
#include "platform/view.h"

namespace exhibra::platform {

// Posted on the current host's notification center (main thread) when a controller presents or
// dismisses another, or a window's root changes: a screen waiting for the window may show now.
inline constexpr std::string_view kPresentationChangedNotification = "PresentationChanged";

enum class ModalPresentationStyle { FullScreen = 0, PageSheet = 1, Automatic = -2 };

// What a navigation bar shows for a controller.
struct NavigationItem {
    std::string title;
};

// Derive from it and override the hooks. Presentation is immediate in every backend: the
// presented controller's view loads and appears, then the completion runs (animation is a
// backend's drawing matter). All calls on the main thread.
class ViewController : public Object, public std::enable_shared_from_this<ViewController> {
  public:
    ViewController();
    ~ViewController() override;

    // Loads the view on first use: LoadView, then ViewDidLoad.
    std::shared_ptr<View> GetView();
    bool IsViewLoaded() const { return view_ != nullptr; }

    // A controller presents at most one other; presenting while one is shown does nothing
    // (the phone platform refuses it too) and the completion is not run.
    void PresentViewController(std::shared_ptr<ViewController> controller, bool animated,
                               std::function<void()> completion = {});
    // Dismisses what this controller presents, or, when it presents nothing, this controller
    // from its presenter. The completion runs after the dismissal; nothing to dismiss runs it too.
    void DismissViewController(bool animated, std::function<void()> completion = {});
    std::shared_ptr<ViewController> PresentedViewController() const { return presented_; }
    std::shared_ptr<ViewController> PresentingViewController() const { return presenter_.lock(); }

    bool ModalInPresentation() const { return modal_in_presentation_; }
    void SetModalInPresentation(bool modal) { modal_in_presentation_ = modal; }
    ModalPresentationStyle PresentationStyle() const { return presentation_style_; }
    void SetModalPresentationStyle(ModalPresentationStyle style) { presentation_style_ = style; }

    // Lifecycle hooks; the base versions do nothing.
    virtual void LoadView();  // default: a plain view with the main screen's bounds
    virtual void ViewDidLoad() {}
    virtual void ViewWillAppear(bool /*animated*/) {}
    virtual void ViewDidAppear(bool /*animated*/) {}
    virtual void ViewWillDisappear(bool /*animated*/) {}
    virtual void ViewDidDisappear(bool /*animated*/) {}
    virtual void DidReceiveMemoryWarning() {}

    virtual std::string KindName() const { return "ViewController"; }

    NavigationItem& GetNavigationItem() { return navigation_item_; }
    const NavigationItem& GetNavigationItem() const { return navigation_item_; }

  protected:
    void SetView(std::shared_ptr<View> view) { view_ = std::move(view); }

  private:
    std::shared_ptr<View> view_;
    std::shared_ptr<ViewController> presented_;
    std::weak_ptr<ViewController> presenter_;
    bool modal_in_presentation_ = false;
    ModalPresentationStyle presentation_style_ = ModalPresentationStyle::Automatic;
    NavigationItem navigation_item_;
};

// The application's window: a root controller whose view fills it.
class Window : public View {
  public:
    explicit Window(Rect frame);
    std::shared_ptr<ViewController> RootViewController() const { return root_; }
    // Replacing the root while shown loads and shows the new root's view in the window.
    void SetRootViewController(std::shared_ptr<ViewController> controller);
    // Makes this the application's key window and loads the root controller's view.
    void MakeKeyAndVisible();
    bool IsKeyWindow() const { return key_; }
    std::string KindName() const override { return "Window"; }

  private:
    void ShowRoot();

    std::shared_ptr<ViewController> root_;
    bool key_ = false;
};

}  // namespace exhibra::platform

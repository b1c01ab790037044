/*
 * Runs the life cycle of view controllers: a view is loaded on first use, controllers are
 * presented over one another, and a window shows its root once it is key. Around each change the
 * will-hook comes first, then the links or the tree and the host's notice, then the did-hook. A
 * presenter owns what it presents, which refers back weakly.
 */
#include "platform/view_controller.h"

#include "platform/host.h"

namespace exhibra::platform {
namespace {

// The backend's drawing follows first; then whoever waits for the window hears of it.
void PresentationChanged(Host& host, ViewController& presenter) {
    host.OnPresentationChanged(presenter);
    host.Notifications().Post(std::string(kPresentationChangedNotification));
}

}  // namespace

ViewController::ViewController() = default;

ViewController::~ViewController() = default;

std::shared_ptr<View> ViewController::GetView() {
    if (view_ == nullptr) {
        LoadView();
        // A LoadView override may leave the view unset; an empty one stands in, so callers never
        // get null.
        if (view_ == nullptr)
            view_ = std::make_shared<View>();
        // view_ is set by now, so ViewDidLoad can call GetView without loading again.
        ViewDidLoad();
    }
    return view_;
}

void ViewController::LoadView() {
    Host* host = CurrentHostOrNull();
    view_ = std::make_shared<View>(host != nullptr ? host->App().ScreenBounds() : Rect{});
}

void ViewController::PresentViewController(std::shared_ptr<ViewController> controller,
                                           bool animated, std::function<void()> completion) {
    // A refused call does not run the completion. A controller presents one other at a time, and
    // can be presented by one only.
    if (controller == nullptr || presented_ != nullptr || controller.get() == this ||
        controller->PresentingViewController() != nullptr) {
        return;
    }
    // Linked before the view loads, so ViewDidLoad can already see its presenter.
    presented_ = controller;
    controller->presenter_ = weak_from_this();
    controller->GetView();
    controller->ViewWillAppear(animated);
    if (Host* host = CurrentHostOrNull())
        PresentationChanged(*host, *this);
    controller->ViewDidAppear(animated);
    if (completion)
        completion();
}

void ViewController::DismissViewController(bool animated, std::function<void()> completion) {
    // With nothing presented, the call goes to the presenter, so a controller can dismiss itself.
    // If A presents B and B presents C, dismissing on B removes C, and dismissing on A removes C,
    // then B.
    if (presented_ == nullptr) {
        if (auto presenter = presenter_.lock()) {
            presenter->DismissViewController(animated, std::move(completion));
        } else if (completion) {
            completion();
        }
        return;
    }
    // Keeps the controller alive for ViewDidDisappear after the presenter lets go of it.
    std::shared_ptr<ViewController> gone = presented_;
    // Whatever the dismissed controller presents goes with it.
    if (gone->presented_ != nullptr)
        gone->DismissViewController(false);
    gone->ViewWillDisappear(animated);
    presented_.reset();
    gone->presenter_.reset();
    if (Host* host = CurrentHostOrNull())
        PresentationChanged(*host, *this);
    gone->ViewDidDisappear(animated);
    if (completion)
        completion();
}

Window::Window(Rect frame) : View(frame) {}

void Window::SetRootViewController(std::shared_ptr<ViewController> controller) {
    if (controller == root_)
        return;
    std::shared_ptr<ViewController> old = root_;
    root_ = std::move(controller);
    // Before the window is key the root is just stored; MakeKeyAndVisible shows it.
    if (!key_)
        return;
    // The loaded check avoids creating the old view merely to remove it.
    if (old != nullptr && old->IsViewLoaded()) {
        old->ViewWillDisappear(false);
        old->GetView()->RemoveFromSuperview();
        old->ViewDidDisappear(false);
    }
    ShowRoot();
}

void Window::MakeKeyAndVisible() {
    bool was_key = key_;
    key_ = true;
    if (Host* host = CurrentHostOrNull()) {
        host->SetKeyWindow(std::static_pointer_cast<Window>(shared_from_this()));
    }
    // Later calls make the window key again with the host but do not repeat the root's appearance
    // hooks.
    if (!was_key)
        ShowRoot();
}

void Window::ShowRoot() {
    if (root_ == nullptr)
        return;
    // Held locally, as the hooks below may replace root_.
    std::shared_ptr<ViewController> root = root_;
    std::shared_ptr<View> view = root->GetView();  // may run ViewDidLoad, which may load a page
    view->SetFrame(Bounds());
    AddSubview(view);
    root->ViewWillAppear(false);
    if (Host* host = CurrentHostOrNull()) {
        host->OnRootChanged(*this);
        host->Notifications().Post(std::string(kPresentationChangedNotification));
    }
    root->ViewDidAppear(false);
}

}  // namespace exhibra::platform

/*
 * Checks the view tree, controller presentation, alerts, URL opening and resizing against a
 * headless host, with no real screen. Controllers and views under test record their own callbacks,
 * in a shared log for Screen and in counters for LayoutProbe, and the tests compare those records
 * with the expected sequence. Callbacks and completions run inside the call that causes them, so
 * results are checked straight after it. A window has to be made visible before its root
 * controller loads or can be found through the host.
 */
#include <gtest/gtest.h>

#include "platform/headless/headless_host.h"

namespace exhibra::platform {
namespace {

// Records its lifecycle.
class Screen : public ViewController {
  public:
    explicit Screen(std::string name, std::vector<std::string>* log) : name_(name), log_(log) {}
    void ViewDidLoad() override { log_->push_back(name_ + " loaded"); }
    void ViewWillAppear(bool) override { log_->push_back(name_ + " will appear"); }
    void ViewDidAppear(bool) override { log_->push_back(name_ + " appeared"); }
    void ViewWillDisappear(bool) override { log_->push_back(name_ + " will disappear"); }
    void ViewDidDisappear(bool) override { log_->push_back(name_ + " disappeared"); }

  private:
    std::string name_;
    // Borrowed, not owned: the log must outlive every callback made on the screen. Several screens
    // share one log, which is what shows their relative order.
    std::vector<std::string>* log_;
};

TEST(View, KeepsATreeAndMovesAViewBetweenParents) {
    auto root = std::make_shared<View>(Rect{0, 0, 100, 100});
    auto other = std::make_shared<View>();
    auto a = std::make_shared<View>();
    auto b = std::make_shared<View>();
    root->AddSubview(a);
    // Subviews are listed from back to front, so inserting b below a puts it first.
    root->InsertSubviewBelow(b, a);
    EXPECT_EQ(root->Subviews(), (std::vector<std::shared_ptr<View>>{b, a}));
    // Adding a view to a second parent takes it out of the first, so a view never appears in two
    // lists.
    other->AddSubview(a);
    EXPECT_EQ(root->Subviews(), std::vector<std::shared_ptr<View>>{b});
    EXPECT_EQ(a->Superview(), other);
    b->RemoveFromSuperview();
    b->RemoveFromSuperview();  // again: nothing
    EXPECT_TRUE(root->Subviews().empty());
    EXPECT_EQ(b->Superview(), nullptr);
    // Alpha is clamped, so 3 is stored as 1.
    root->SetAlpha(3);
    EXPECT_EQ(root->Alpha(), 1);
}

TEST(ViewController, WindowLoadsTheRootWhenShownAndPresentsModally) {
    headless::HeadlessHost host;
    std::vector<std::string> log;
    auto root = std::make_shared<Screen>("root", &log);
    auto window = std::make_shared<Window>(host.App().ScreenBounds());
    window->SetRootViewController(root);
    EXPECT_FALSE(root->IsViewLoaded());  // not before the window is shown
    window->MakeKeyAndVisible();
    EXPECT_EQ(host.App().KeyWindow(), window);
    EXPECT_EQ(root->GetView()->Frame(), host.App().ScreenBounds());

    auto modal = std::make_shared<Screen>("modal", &log);
    auto refused = std::make_shared<Screen>("refused", &log);
    bool presented = false;
    root->PresentViewController(modal, true, [&] { presented = true; });
    // root is already presenting modal, so this request is dropped: the screen isn't loaded and
    // its completion never runs. The full log comparison below would reveal either one.
    root->PresentViewController(refused, true, [&] { log.push_back("refused completion"); });
    EXPECT_TRUE(presented);
    EXPECT_EQ(host.TopController(), modal);
    EXPECT_EQ(modal->PresentingViewController(), root);

    bool dismissed = false;
    modal->DismissViewController(false, [&] { dismissed = true; });  // from the presented side
    EXPECT_TRUE(dismissed);
    EXPECT_EQ(root->PresentedViewController(), nullptr);
    // root gets no disappear or appear calls while the modal covers it and leaves; only the
    // modal's own lifecycle is logged.
    EXPECT_EQ(log, (std::vector<std::string>{"root loaded", "root will appear", "root appeared",
                                             "modal loaded", "modal will appear", "modal appeared",
                                             "modal will disappear", "modal disappeared"}));

    // Replacing the root of a shown window shows the new one at once.
    auto next = std::make_shared<Screen>("next", &log);
    window->SetRootViewController(next);
    EXPECT_TRUE(next->IsViewLoaded());
    // The old root's view is gone from the window, not just covered by the new one.
    EXPECT_EQ(window->Subviews(), std::vector<std::shared_ptr<View>>{next->GetView()});
}

TEST(Alerts, AlertViewsAndAlertControllersAreTappedOnce) {
    headless::HeadlessHost host;
    std::vector<int> clicks;
    auto alert = std::make_shared<AlertView>("Title", "Message", std::vector<std::string>{"OK"});
    alert->SetClickHandler([&](AlertView& a, int index) {
        // The alert is already closed when its handler runs, so the handler sees it as not
        // visible.
        EXPECT_FALSE(a.IsVisible());
        clicks.push_back(index);
    });
    alert->Show();
    ASSERT_EQ(host.VisibleAlertViews().size(), 1u);
    EXPECT_EQ(host.VisibleAlertViews()[0]->Title(), "Title");
    // With one button the only valid index is 0. A bad index neither calls the handler nor closes
    // the alert, which is why the next click still counts.
    alert->Click(1);  // no such button
    alert->Click(0);
    alert->Click(0);  // closed already
    EXPECT_EQ(clicks, std::vector<int>{0});
    EXPECT_TRUE(host.VisibleAlertViews().empty());

    auto window = std::make_shared<Window>(host.App().ScreenBounds());
    window->SetRootViewController(std::make_shared<ViewController>());
    window->MakeKeyAndVisible();
    std::vector<std::string> chosen;
    auto choice = std::make_shared<AlertController>("Continue?", "");
    choice->AddAction({"Yes", AlertActionStyle::Default, [&] {
                           // The choice is gone before its action runs.
                           EXPECT_EQ(host.PresentedAlert(), nullptr);
                           chosen.push_back("yes");
                       }});
    choice->AddAction({"No", AlertActionStyle::Default, [&] { chosen.push_back("no"); }});
    EXPECT_FALSE(choice->TapAction(0));  // not presented yet
    window->RootViewController()->PresentViewController(choice, true);
    EXPECT_EQ(host.PresentedAlert(), choice);
    EXPECT_TRUE(choice->TapAction(0));
    // The first tap dismissed the controller, so a second one is refused even though index 1 is a
    // real action, and "no" is never recorded.
    EXPECT_FALSE(choice->TapAction(1));
    EXPECT_EQ(chosen, std::vector<std::string>{"yes"});
}

TEST(Application, RecordsOpenedUrlsAndKnowsItsSchemes) {
    headless::HeadlessHost host;
    host.SetCanOpenScheme("otherapp", true);
    // Schemes match without regard to case: the one registered as "otherapp" also covers
    // "OtherApp".
    EXPECT_TRUE(host.App().CanOpenUrl("OtherApp://go"));
    EXPECT_FALSE(host.App().CanOpenUrl("unknown://go"));
    EXPECT_FALSE(host.App().CanOpenUrl("no scheme"));
    EXPECT_TRUE(host.App().OpenUrl("https://example.test/update"));
    EXPECT_FALSE(host.App().OpenUrl("unknown://go"));
    // OpenUrl records each attempt, including the one it refused.
    EXPECT_EQ(host.OpenedUrls(),
              (std::vector<std::string>{"https://example.test/update", "unknown://go"}));
    EXPECT_TRUE(host.App().Version().AtLeast(13, 0));
    // The major number decides first: 12.4 is below 13.0 although its minor number is larger.
    EXPECT_FALSE((SystemVersion{12, 4}.AtLeast(13, 0)));
    EXPECT_EQ(host.App().ApplicationFrame(), (Rect{0, 20, 414, 876}));
}

}  // namespace
}  // namespace exhibra::platform

namespace exhibra::platform {
namespace {

// Counts its layouts and remembers the bounds of the last.
class LayoutProbe : public View {
  public:
    using View::View;
    // Bounds is read at layout time, so last_bounds shows whether the new size was already in
    // place when the layout ran.
    void LayoutSubviews() override {
        ++layouts;
        last_bounds = Bounds();
    }
    int layouts = 0;
    Rect last_bounds;
};

TEST(View, ANewSizeResizesSubviewsByTheirMasksThenLaysOut) {
    using namespace autoresizing;
    struct Case {
        uint32_t mask;
        Rect
            after;  // of a child at (10, 20, 100, 50) when its parent grows from 200x100 to 300x160
    };
    // The parent grows by 100 in width and 60 in height, and flexible parts share that growth in
    // proportion to their old size. With all four margins flexible, the left margin is 10 of 100,
    // so x moves by 10 to 20, and the top is 20 of 50, so y moves by 24 to 44. With only left and
    // top flexible, they take all of it, giving 110 and 80.
    const Case cases[] = {
        {kNone, {10, 20, 100, 50}},
        {kFlexibleWidth | kFlexibleHeight, {10, 20, 200, 110}},
        // Both margins flexible: the child stays centred.
        {kFlexibleLeftMargin | kFlexibleRightMargin | kFlexibleTopMargin | kFlexibleBottomMargin,
         {10 + 100 * 10.0 / 100, 20 + 60 * 20.0 / 50, 100, 50}},
        {kFlexibleLeftMargin | kFlexibleTopMargin, {110, 80, 100, 50}},
        {kFlexibleRightMargin | kFlexibleBottomMargin, {10, 20, 100, 50}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mask);
        auto parent = std::make_shared<LayoutProbe>(Rect{0, 0, 200, 100});
        auto child = std::make_shared<LayoutProbe>(Rect{10, 20, 100, 50});
        child->SetAutoresizingMask(c.mask);
        parent->AddSubview(child);
        parent->SetFrame(Rect{5, 5, 300, 160});
        EXPECT_EQ(child->Frame(), c.after);
        // Exactly one layout: adding the child caused none, and the single SetFrame caused one.
        EXPECT_EQ(parent->layouts, 1);
        // Bounds keep their origin at zero even though the frame moved to (5, 5).
        EXPECT_EQ(parent->last_bounds, (Rect{0, 0, 300, 160}));
        // The child lays out only when its own size changed.
        EXPECT_EQ(child->layouts, c.after.width != 100 || c.after.height != 50 ? 1 : 0);
    }
}

TEST(View, MovingWithoutResizingLaysNothingOut) {
    auto view = std::make_shared<LayoutProbe>(Rect{0, 0, 200, 100});
    // Only the origin changes here, and layout depends on size alone.
    view->SetFrame(Rect{40, 40, 200, 100});
    EXPECT_EQ(view->layouts, 0);
}

}  // namespace
}  // namespace exhibra::platform

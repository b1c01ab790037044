// The desktop backend's web view, dialogs and window in the real engine, against the demo
// service on loopback.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop_fixture.h"
#include "platform/alert.h"
#include "redirect_routes.h"
#include "web_processes.h"
#include "widgets.h"

namespace exhibra::desktop_test {
namespace {

using platform::NavigationActionPolicy;

constexpr std::string_view kLocalScheme = "exhibra-local:";

// Records what the engine reports and answers each navigation with the policy of the moment.
class RecordingNavigation : public platform::NavigationDelegate {
  public:
    void DecidePolicy(platform::WebView& web_view, const platform::NavigationAction& action,
                      platform::DecisionHandler decision) override {
        decided.push_back(action.url);
        shown.push_back(web_view.Shown());
        sources.push_back(action.source);
        redirects.push_back(action.redirect);
        types.push_back(action.type);
        events.push_back("decide");
        if (drop)
            return;  // the handler goes uncalled
        // The local-command scheme is no page to load.
        decision(action.url.starts_with(kLocalScheme) ? NavigationActionPolicy::Cancel : policy);
    }
    void DidStartProvisionalNavigation(platform::WebView&) override { events.push_back("start"); }
    void DidCommitNavigation(platform::WebView&) override { events.push_back("commit"); }
    void DidFinishNavigation(platform::WebView&) override {
        events.push_back("finish");
        ++finished;
    }
    void DidFailNavigation(platform::WebView&, const platform::NavigationError& error) override {
        events.push_back("fail");
        failures.push_back(error.code);
    }
    void DidFailProvisionalNavigation(platform::WebView&,
                                      const platform::NavigationError& error) override {
        events.push_back("fail-provisional");
        failures.push_back(error.code);
    }
    void WebContentProcessDidTerminate(platform::WebView&,
                                       platform::WebProcessTermination) override {
        events.push_back("terminated");
    }

    NavigationActionPolicy policy = NavigationActionPolicy::Allow;
    bool drop = false;
    std::vector<std::string> decided;
    std::vector<platform::NavigationSource> sources;
    // What the view showed when each was asked.
    std::vector<std::optional<platform::ShownDocument>> shown;
    std::vector<bool> redirects;
    std::vector<platform::NavigationType> types;
    std::vector<std::string> events;
    std::vector<int> failures;
    int finished = 0;
};

// Keeps the panels' completions for the test to answer.
class HeldPanels : public platform::UIDelegate {
  public:
    void RunJavaScriptAlertPanel(platform::WebView&, const std::string& message,
                                 platform::OnceFunction<void()> completion) override {
        messages.push_back(message);
        alert = std::move(completion);
    }
    void RunJavaScriptConfirmPanel(platform::WebView&, const std::string& message,
                                   platform::OnceFunction<void(bool)> completion) override {
        messages.push_back(message);
        confirm = std::move(completion);
    }
    std::vector<std::string> messages;
    platform::OnceFunction<void()> alert;
    platform::OnceFunction<void(bool)> confirm;
};

class RootController : public platform::ViewController {};

class DesktopWebViewTest : public DesktopFixture {
  protected:
    void SetUp() override {
        DesktopFixture::SetUp();
        window_ = std::make_shared<platform::Window>(host_->App().ScreenBounds());
        root_ = std::make_shared<RootController>();
        window_->SetRootViewController(root_);
        window_->MakeKeyAndVisible();
        web_ = host_->CreateWebView({}, platform::Rect{0, 20, 414, 876});
        web_->SetNavigationDelegate(navigation_);
        web_->SetUIDelegate(panels_);
        root_->GetView()->AddSubview(web_);
    }
    void TearDown() override {
        web_.reset();
        root_.reset();
        window_.reset();
        DesktopFixture::TearDown();
    }

    bool Load(const std::string& url) {
        const int before = navigation_->finished;
        web_->LoadRequest(*platform::UrlRequest::FromString(url));
        return RunUntil([&] { return navigation_->finished > before; });
    }

    std::optional<platform::ScriptResult> Evaluate(const std::string& script) {
        std::optional<platform::ScriptResult> result;
        web_->EvaluateJavaScript(script, [&](const platform::ScriptResult& r) { result = r; });
        RunUntil([&] { return result.has_value(); });
        return result;
    }

    // True once the page has drawn two frames since the call: it shows on screen.
    bool WaitForFrames() {
        Evaluate(
            "window.framesDrawn = 0; requestAnimationFrame(() => requestAnimationFrame("
            "() => { window.framesDrawn = 2; }))");
        return RunUntil([&] {
            const auto drawn = Evaluate("window.framesDrawn");
            return drawn && drawn->description == "2";
        });
    }

    std::shared_ptr<platform::Window> window_;
    std::shared_ptr<RootController> root_;
    std::shared_ptr<platform::WebView> web_;
    std::shared_ptr<RecordingNavigation> navigation_ = std::make_shared<RecordingNavigation>();
    std::shared_ptr<HeldPanels> panels_ = std::make_shared<HeldPanels>();
};

TEST_F(DesktopWebViewTest, LoadDecidesOnceThenStartsCommitsAndFinishes) {
    ASSERT_TRUE(Load(service_->StartUrl()));
    EXPECT_EQ(navigation_->decided, std::vector<std::string>{service_->StartUrl()});
    EXPECT_EQ(navigation_->events,
              (std::vector<std::string>{"decide", "start", "commit", "finish"}));
    EXPECT_EQ(web_->Url(), service_->StartUrl());

    const auto title = Evaluate("document.title");
    ASSERT_TRUE(title);
    EXPECT_EQ(title->description, "Exhibra demo: start");
    EXPECT_FALSE(title->error);

    const auto thrown = Evaluate("throw new Error('broken')");
    ASSERT_TRUE(thrown);
    EXPECT_FALSE(thrown->description);
    ASSERT_TRUE(thrown->error);
    EXPECT_NE(thrown->error->description.find("broken"), std::string::npos);
}

TEST_F(DesktopWebViewTest, CancelledNavigationNeverReachesTheServer) {
    ASSERT_TRUE(Load(service_->StartUrl()));
    navigation_->policy = NavigationActionPolicy::Cancel;
    navigation_->events.clear();
    Evaluate("location.href = '/home.html?cancelled=1'");
    ASSERT_TRUE(RunUntil([&] { return navigation_->decided.size() == 2; }));
    // A later, allowed load shows the cancelled one never went out.
    navigation_->policy = NavigationActionPolicy::Allow;
    ASSERT_TRUE(Load(service_->HomeUrl()));
    for (const auto& request : service_->Requests())
        EXPECT_EQ(request.target.find("cancelled"), std::string::npos) << request.target;
    EXPECT_EQ(web_->Url(), service_->HomeUrl());
}

TEST_F(DesktopWebViewTest, FailuresCarryTheirCodesAndAReplacedLoadIsCancelled) {
    // Nothing listens on a port the service had and gave up.
    int closed_port = 0;
    {
        demo::DemoService gone(demo::DemoService::DefaultPagesFolder());
        closed_port = gone.Port();
    }
    web_->LoadRequest(
        *platform::UrlRequest::FromString("http://127.0.0.1:" + std::to_string(closed_port) + "/"));
    ASSERT_TRUE(RunUntil([&] { return !navigation_->failures.empty(); }));
    EXPECT_EQ(navigation_->events.back(), "fail-provisional");
    EXPECT_NE(navigation_->failures.back(), platform::kCancelledErrorCode);
    EXPECT_EQ(navigation_->finished, 0);

    // A load replaced by the next one before it commits is reported as cancelled.
    navigation_->failures.clear();
    web_->LoadRequest(*platform::UrlRequest::FromString(service_->BaseUrl() + demo::kSlowPath));
    ASSERT_TRUE(RunUntil([&] { return navigation_->events.back() == "start"; }));
    ASSERT_TRUE(Load(service_->HomeUrl()));
    EXPECT_EQ(navigation_->failures, std::vector<int>{platform::kCancelledErrorCode});
}

// The application's start: the start page, and at once the page's route, before the engine has
// decided on the first.
TEST_F(DesktopWebViewTest, ALoadFollowedAtOnceByItsRouteShowsThePageOnTheRoute) {
    const std::string routed = service_->StartUrl() + "#/route";
    web_->LoadRequest(*platform::UrlRequest::FromString(service_->StartUrl()));
    ASSERT_TRUE(Load(routed));
    EXPECT_EQ(web_->Url(), routed);
    const auto title = Evaluate("document.title");
    ASSERT_TRUE(title);
    EXPECT_EQ(title->description, "Exhibra demo: start");
}

// A load whose decision no one takes is ignored by the engine: it is not on its way, and the
// next route moves within the page shown instead of waiting for it.
TEST_F(DesktopWebViewTest, ALoadWhoseDecisionIsDroppedIsNotOnItsWay) {
    ASSERT_TRUE(Load(service_->StartUrl()));
    navigation_->drop = true;
    web_->LoadRequest(*platform::UrlRequest::FromString(service_->HomeUrl()));
    ASSERT_TRUE(RunUntil([&] { return navigation_->decided.size() == 2; }));
    navigation_->drop = false;
    EXPECT_EQ(web_->Url(), service_->StartUrl());

    web_->LoadRequest(*platform::UrlRequest::FromString(service_->StartUrl() + "#/route"));
    EXPECT_TRUE(RunUntil([&] {
        const auto hash = Evaluate("location.hash");
        return hash && hash->description == "#/route";
    }));
}

// The engine would ask for credentials in a dialog of its own over the view and hold the load;
// the load goes on without any, and the page shows the server's answer.
TEST_F(DesktopWebViewTest, APageThatAsksForCredentialsShowsTheServersAnswer) {
    ASSERT_TRUE(Load(service_->BaseUrl() + "/demo/credentials"));
    const auto title = Evaluate("document.title");
    ASSERT_TRUE(title);
    EXPECT_EQ(title->description, "Exhibra demo: no credentials");
}

TEST_F(DesktopWebViewTest, ScriptPanelsWaitForTheirAnswer) {
    ASSERT_TRUE(Load(service_->StartUrl()));
    Evaluate("exhibraDemo.askConfirm('Continue?')");
    ASSERT_TRUE(RunUntil([&] { return static_cast<bool>(panels_->confirm); }));
    EXPECT_EQ(panels_->messages.back(), "Continue?");
    panels_->confirm(true);
    EXPECT_TRUE(WaitForEvent("confirm", "true"));

    Evaluate("exhibraDemo.askConfirm('Again?')");
    ASSERT_TRUE(RunUntil([&] { return !panels_->confirm.WasCalled(); }));
    panels_->confirm(false);
    EXPECT_TRUE(WaitForEvent("confirm", "false"));

    Evaluate("exhibraDemo.showAlert('Hello')");
    ASSERT_TRUE(RunUntil([&] { return static_cast<bool>(panels_->alert); }));
    // The page's script is held until the panel is answered.
    EXPECT_FALSE(service_->WaitForRequest(
        [](const demo::SeenRequest& r) { return r.IsEvent("alert-closed"); }, 0ms));
    panels_->alert();
    EXPECT_TRUE(WaitForEvent("alert-closed", ""));
}

// A panel answered within the engine's own call, and one still open when its page's web process
// ended, leave the view working: the page goes on at once, and the dead page's answer, however
// late, never reaches the page that came back.
TEST_F(DesktopWebViewTest, PanelsAnsweredAtOnceOrOutlivingTheirPageLeaveTheViewWorking) {
    ASSERT_TRUE(Load(service_->StartUrl()));
    const auto closed = [&] {
        size_t count = 0;
        for (const auto& request : service_->Requests())
            count += request.IsEvent("alert-closed") ? 1 : 0;
        return count;
    };
    web_->SetUIDelegate(std::make_shared<platform::UIDelegate>());  // answers at once
    Evaluate("exhibraDemo.showAlert('At once')");
    EXPECT_TRUE(RunUntil([&] { return closed() == 1; }));
    Evaluate("exhibraDemo.askConfirm('At once?')");
    EXPECT_TRUE(WaitForEvent("confirm", "false"));

    web_->SetUIDelegate(panels_);
    Evaluate("exhibraDemo.showAlert('Dying')");
    ASSERT_TRUE(RunUntil([&] { return static_cast<bool>(panels_->alert); }));
    auto dead = std::move(panels_->alert);
    ASSERT_TRUE(KillWebProcesses());
    ASSERT_TRUE(RunUntil([&] { return navigation_->events.back() == "terminated"; }));
    ASSERT_TRUE(Load(service_->StartUrl()));
    Evaluate("exhibraDemo.showAlert('Again')");
    ASSERT_TRUE(RunUntil([&] { return static_cast<bool>(panels_->alert); }));
    EXPECT_EQ(panels_->messages.back(), "Again");
    dead();
    EXPECT_FALSE(RunUntil([&] { return closed() > 1; }, 500ms))
        << "the dead page's answer reached the new page";
    panels_->alert();
    EXPECT_TRUE(RunUntil([&] { return closed() == 2; }));
}

TEST_F(DesktopWebViewTest, HtmlWithABaseUrlLoadsItsRelativeResourcesFromThere) {
    const int before = navigation_->finished;
    web_->LoadHtmlString("<html><body><img src='media/poster.svg'></body></html>",
                         service_->BaseUrl() + "/");
    ASSERT_TRUE(RunUntil([&] { return navigation_->finished > before; }));
    EXPECT_TRUE(service_->WaitForRequest(
        [](const demo::SeenRequest& r) { return r.path == "/media/poster.svg"; }, 0ms));
    // The page shows its base URL, or a blank page's without one (the headless view agrees).
    EXPECT_EQ(web_->Url(), service_->BaseUrl() + "/");
    web_->LoadHtmlString("<html><body>no base</body></html>", "");
    ASSERT_TRUE(RunUntil([&] { return navigation_->finished > before + 1; }));
    EXPECT_EQ(web_->Url(), "about:blank");
}

TEST_F(DesktopWebViewTest, CustomUserAgentAndCookies) {
    web_->SetCustomUserAgent("ExhibraTest/1.0");
    web_->SetAllowsBackForwardNavigationGestures(false);
    ASSERT_TRUE(Load(service_->StartUrl()));
    const auto agent = Evaluate("navigator.userAgent");
    ASSERT_TRUE(agent);
    EXPECT_EQ(agent->description, "ExhibraTest/1.0");

    Evaluate("document.cookie = 'visit=42; path=/'");
    const auto read_cookies = [&] {
        std::optional<std::vector<platform::Cookie>> cookies;
        host_->Cookies().GetCookies(
            [&](std::vector<platform::Cookie> answer) { cookies = std::move(answer); });
        // The answer comes later on the main loop, never inside the call.
        EXPECT_FALSE(cookies);
        EXPECT_TRUE(RunUntil([&] { return cookies.has_value(); }));
        return cookies.value_or(std::vector<platform::Cookie>{});
    };
    // The page hands its cookie to the network side on its own time.
    std::vector<platform::Cookie> cookies;
    ASSERT_TRUE(RunUntil([&] { return !(cookies = read_cookies()).empty(); }));
    ASSERT_EQ(cookies.size(), 1U);
    EXPECT_EQ(cookies[0].name, "visit");
    EXPECT_EQ(cookies[0].value, "42");
    bool deleted = false;
    host_->Cookies().DeleteCookie(cookies[0], [&] { deleted = true; });
    EXPECT_FALSE(deleted);
    ASSERT_TRUE(RunUntil([&] { return deleted; }));
    EXPECT_TRUE(read_cookies().empty());
    // The page's side learns of the deletion on its own time too.
    EXPECT_TRUE(RunUntil([&] {
        const auto seen = Evaluate("document.cookie");
        return seen && seen->description.value_or("").empty();
    }));
}

TEST_F(DesktopWebViewTest, AlertsAreNativeDialogsWhoseButtonsCompleteThem) {
    int clicked = -1;
    auto alert = std::make_shared<platform::AlertView>("No connection", "Try again later.",
                                                       std::vector<std::string>{"OK"});
    alert->SetClickHandler([&](platform::AlertView&, int index) { clicked = index; });
    alert->Show();
    auto choice = std::make_shared<platform::AlertController>("Continue?", "Keep mirroring?");
    std::string chosen;
    choice->AddAction({"Yes", platform::AlertActionStyle::Default, [&] { chosen = "yes"; }});
    choice->AddAction({"No", platform::AlertActionStyle::Default, [&] { chosen = "no"; }});
    root_->PresentViewController(choice, true);

    const auto dialogs = host_->VisibleDialogs();
    ASSERT_EQ(dialogs.size(), 2U);
    EXPECT_EQ(dialogs[0].title, "No connection");
    EXPECT_EQ(dialogs[0].message, "Try again later.");
    EXPECT_EQ(dialogs[1].buttons, (std::vector<std::string>{"Yes", "No"}));

    EXPECT_FALSE(host_->PressDialogButton("Continue?", "Maybe"));
    EXPECT_TRUE(host_->PressDialogButton("Continue?", "No"));
    EXPECT_EQ(chosen, "no");
    EXPECT_EQ(root_->PresentedViewController(), nullptr);
    EXPECT_TRUE(host_->PressDialogButton("No connection", "OK"));
    EXPECT_EQ(clicked, 0);
    EXPECT_FALSE(alert->IsVisible());
    EXPECT_TRUE(host_->VisibleDialogs().empty());
}

TEST_F(DesktopWebViewTest, TheWindowShowsThePage) {
    ASSERT_TRUE(Load(service_->StartUrl()));
    ASSERT_TRUE(WaitForFrames());
    const auto png = Screenshot("web_view");
    const auto stats = demo::ReadPngStats(png);
    ASSERT_TRUE(stats) << png;
    EXPECT_EQ(stats->width, 414);
    EXPECT_EQ(stats->height, 896);
    EXPECT_FALSE(stats->Blank()) << "blank window: " << png;
}

}  // namespace
}  // namespace exhibra::desktop_test

namespace exhibra::desktop_test {
namespace {

// Who asked, as the engine tells: the view's own loads are the application's; a page's
// navigation names its document by the referrer, a frame of another origin by that origin.
TEST_F(DesktopWebViewTest, NavigationsNameTheDocumentThatAsked) {
    using Frame = platform::NavigationSource::Frame;
    const auto last_source_of = [&](const std::string& url) {
        std::optional<platform::NavigationSource> source;
        for (size_t i = 0; i < navigation_->decided.size(); ++i) {
            if (navigation_->decided[i] == url)
                source = navigation_->sources[i];
        }
        return source;
    };
    ASSERT_TRUE(Load(service_->StartUrl()));
    auto source = last_source_of(service_->StartUrl());
    ASSERT_TRUE(source);
    EXPECT_EQ(source->frame, Frame::Application);
    EXPECT_EQ(source->url, std::nullopt);

    const std::string home = service_->HomeUrl();
    const int before = navigation_->finished;
    Evaluate("location.href = '" + home + "'");
    ASSERT_TRUE(RunUntil([&] { return navigation_->finished > before; }));
    source = last_source_of(home);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->frame, Frame::Unknown);
    EXPECT_EQ(source->url, service_->StartUrl());

    // A frame of another origin (the same server by another name) sends itself on.
    const std::string other = "http://localhost:" + std::to_string(service_->Port());
    const std::string target = service_->BaseUrl() + "/never-loaded.html";
    Evaluate("const f = document.createElement('iframe'); f.src = '" + other +
             "/embedded.html?to=' + encodeURIComponent('" + target +
             "'); document.body.appendChild(f);");
    ASSERT_TRUE(RunUntil([&] { return last_source_of(target).has_value(); }));
    EXPECT_EQ(last_source_of(target)->url, other + "/");

    web_->LoadHtmlString("<p>local</p>", "file:///var/empty/");
    ASSERT_TRUE(RunUntil([&] { return last_source_of("file:///var/empty/").has_value(); }));
    EXPECT_EQ(last_source_of("file:///var/empty/")->frame, Frame::Application);
}

// A server's redirect of the view's own load is offered as a redirect, naming no one. The
// view tells what the document shown holds: a frame of its own origin passes; one of another
// origin, or one sent on to a data: document, does not.
TEST_F(DesktopWebViewTest, RedirectsAreOfferedAsSuchAndThePageAnswersForItsFrames) {
    const std::string other = "http://localhost:" + std::to_string(service_->Port());
    ASSERT_TRUE(Load(service_->BaseUrl() + std::string(demo::kMovedPrefix) + "index.html?a=1"));
    ASSERT_EQ(navigation_->decided.size(), 2U);
    EXPECT_FALSE(navigation_->redirects[0]);
    EXPECT_TRUE(navigation_->redirects[1]);
    EXPECT_EQ(navigation_->decided[1], other + "/index.html?a=1");
    EXPECT_EQ(navigation_->sources[1].url, std::nullopt);
    EXPECT_EQ(web_->Url(), other + "/index.html?a=1");

    const auto frames_share_origin = [&] {
        const auto shown = web_->Shown();
        return shown && !shown->holds_foreign_frame;
    };
    EXPECT_EQ(frames_share_origin(), true);
    const auto add_frame = [&](const std::string& src) {
        const size_t before = navigation_->decided.size();
        Evaluate("{ const f = document.createElement('iframe'); f.src = '" + src +
                 "'; document.body.appendChild(f); }");
        // Its document has come once the next navigation is decided and the page has drawn.
        RunUntil([&] { return navigation_->decided.size() > before; });
        return WaitForFrames();
    };
    ASSERT_TRUE(add_frame(other + "/home.html"));
    EXPECT_EQ(frames_share_origin(), true) << "a frame of the page's own origin";
    // A frame holds a blank document of the page's until its own commits.
    ASSERT_TRUE(add_frame(service_->HomeUrl()));
    EXPECT_TRUE(RunUntil([&] { return frames_share_origin() == false; }))
        << "a frame of another origin";

    ASSERT_TRUE(Load(other + "/index.html"));
    ASSERT_TRUE(
        add_frame(other + "/embedded.html?to=" + "data%3Atext%2Fhtml%2C%3Cp%3Edata%3C%2Fp%3E"));
    ASSERT_TRUE(
        RunUntil([&] { return navigation_->decided.back().starts_with("data:text/html"); }));
    EXPECT_TRUE(RunUntil([&] { return frames_share_origin() == false; }))
        << "a frame of its origin, sent on to data:";
}

}  // namespace
}  // namespace exhibra::desktop_test

namespace exhibra::desktop_test {
namespace {

class FrameCensusTest : public DesktopWebViewTest {
  protected:
    bool HoldsForeignFrame() {
        const auto shown = web_->Shown();
        return shown && shown->holds_foreign_frame;
    }
    // The view's answer at each decision for `url`, in order.
    std::vector<bool> ForeignAtAsks(const std::string& url) {
        std::vector<bool> answers;
        for (size_t i = 0; i < navigation_->decided.size(); ++i) {
            if (navigation_->decided[i] == url) {
                const auto& shown = navigation_->shown[i];
                answers.push_back(shown && shown->holds_foreign_frame);
            }
        }
        return answers;
    }
    // The demo's widget, served by the same loopback server under its other name.
    std::string Widget(const std::string& query) const {
        return "http://localhost:" + std::to_string(service_->Port()) + "/embedded.html" + query;
    }
    void Embed(const std::string& src) {
        Evaluate("{ const f = document.createElement('iframe'); f.src = " + ScriptString(src) +
                 "; document.body.appendChild(f); }");
    }
};

// Every frame speaks for itself from a world of the view's own, in a shadow tree of any kind too;
// the page's scripts can neither reach that channel nor make its own going look like the engine's.
TEST_F(FrameCensusTest, FramesInShadowTreesAreCountedAndPagesCannotSpeakForThem) {
    ASSERT_TRUE(Load(service_->StartUrl()));
    ASSERT_TRUE(web_->Shown());
    EXPECT_EQ(web_->Shown()->url, service_->StartUrl());
    EXPECT_FALSE(HoldsForeignFrame());
    EXPECT_EQ(Evaluate("typeof webkit === 'object' && webkit.messageHandlers &&"
                       " webkit.messageHandlers.exhibraFrames ? 'reached' : 'hidden'")
                  ->description,
              "hidden");
    Evaluate("window.dispatchEvent(new PageTransitionEvent('pagehide', {persisted: false}))");
    EXPECT_FALSE(HoldsForeignFrame()) << "the page's own pagehide event";

    for (const std::string_view kind : kShadowKinds) {
        Evaluate(EmbedInShadowTree(kind, "widget", Widget("")));
        EXPECT_TRUE(RunUntil([&] { return HoldsForeignFrame(); })) << kind;
        Evaluate("document.getElementById('widget').remove()");
        EXPECT_TRUE(RunUntil([&] { return !HoldsForeignFrame(); })) << kind;
    }
}

// The frames' word and the navigations come over one channel, in the order they happened: a
// widget's ask is decided while the widget is there, though its page removes it at once, or
// though it sent the page around it to load again.
TEST_F(FrameCensusTest, TheFramesAreKnownAtTheMomentANavigationAsks) {
    const std::string ask = "exhibra-local://run/close";
    ASSERT_TRUE(Load(service_->StartUrl()));
    Evaluate(kRemoveFramesThatAsk);
    for (int run = 1; run <= 3; ++run) {
        Embed(Widget("?close=1&to=" + QueryValue(ask)));
        ASSERT_TRUE(RunUntil([&] {
            return ForeignAtAsks(ask).size() == static_cast<size_t>(run) && !HoldsForeignFrame();
        })) << run;
    }
    EXPECT_EQ(ForeignAtAsks(ask), (std::vector<bool>{true, true, true}));

    const int finished = navigation_->finished;
    Embed(Widget("?top=1&to=" + QueryValue(service_->StartUrl()) +
                 "&every=5&ask=" + QueryValue(ask)));
    ASSERT_TRUE(RunUntil([&] { return navigation_->finished > finished; }));
    const auto asks = ForeignAtAsks(ask);
    ASSERT_GT(asks.size(), 3U);
    EXPECT_EQ(std::count(asks.begin(), asks.end(), false), 0);
    // The page loaded again holds no frame of the widget's.
    Evaluate("location.href = " + ScriptString(ask));
    ASSERT_TRUE(RunUntil([&] { return ForeignAtAsks(ask).size() > asks.size(); }));
    EXPECT_FALSE(ForeignAtAsks(ask).back());
}

// What the engine tells of a request that continues another: a frame's redirect is marked as one
// and keeps the referrer of the request it follows (none to the local-command scheme); a frame's
// step back is of the history type with the referrer of the request it makes again, and so is
// the redirect that answers it. A sandboxed frame counts as one of no origin and asks under the
// name of the page that made it.
TEST_F(DesktopWebViewTest, RedirectsAndHistoryStepsKeepTheReferrerOfTheRequestTheyContinue) {
    using Type = platform::NavigationType;
    const std::string other = "http://localhost:" + std::to_string(service_->Port());
    const std::string page = service_->BaseUrl() + "/embedded.html";
    const std::string target = service_->BaseUrl() + "/never-loaded.html";
    const std::string local = std::string(kLocalScheme) + "//run/x";
    ASSERT_TRUE(Load(page));
    // The first action for `url` from `from` on: its index, once decided.
    const auto decided = [&](const std::string& url, size_t from) -> std::optional<size_t> {
        RunUntil([&] {
            const auto& all = navigation_->decided;
            return std::find(all.begin() + static_cast<std::ptrdiff_t>(from), all.end(), url) !=
                   all.end();
        });
        const auto& all = navigation_->decided;
        const auto at = std::find(all.begin() + static_cast<std::ptrdiff_t>(from), all.end(), url);
        if (at == all.end())
            return std::nullopt;
        return static_cast<size_t>(at - all.begin());
    };
    for (const std::string& to : {target, local}) {
        const size_t before = navigation_->decided.size();
        Evaluate("{ const f = document.createElement('iframe'); f.src = " +
                 ScriptString(other + std::string(demo::kRedirectPath) + "?to=" + QueryValue(to)) +
                 "; document.body.appendChild(f); }");
        const auto at = decided(to, before);
        ASSERT_TRUE(at) << to;
        EXPECT_TRUE(navigation_->redirects[*at]) << to;
        EXPECT_EQ(navigation_->types[*at], Type::Other) << to;
        EXPECT_EQ(navigation_->sources[*at].url,
                  to == target ? std::optional(service_->BaseUrl() + "/") : std::nullopt);
    }

    const size_t before = navigation_->decided.size();
    const std::string first =
        other + std::string(demo::kRedirectLaterPath) + "?to=" + QueryValue(target);
    Evaluate("{ const f = document.createElement('iframe'); f.src = " + ScriptString(first) +
             "; document.body.appendChild(f); }");
    const auto step = decided(target, before);
    ASSERT_TRUE(step);
    EXPECT_TRUE(navigation_->redirects[*step]);
    EXPECT_EQ(navigation_->types[*step], Type::BackForward);
    EXPECT_EQ(navigation_->sources[*step].url, service_->BaseUrl() + "/");
    ASSERT_GE(*step, 1U);
    EXPECT_EQ(navigation_->types[*step - 1], Type::BackForward);
    EXPECT_EQ(navigation_->decided[*step - 1], first);

    ASSERT_TRUE(Load(page + "?again=1"));
    const size_t asked = navigation_->decided.size();
    Evaluate(
        "{ const f = document.createElement('iframe'); f.sandbox = 'allow-scripts'; f.srcdoc "
        "= " +
        ScriptString("<script>location.href = " + ScriptString(target) + "</script>") +
        "; document.body.appendChild(f); }");
    const auto sandboxed = decided(target, asked);
    ASSERT_TRUE(sandboxed);
    EXPECT_EQ(navigation_->sources[*sandboxed].url, page + "?again=1");
    ASSERT_TRUE(navigation_->shown[*sandboxed]);
    EXPECT_TRUE(navigation_->shown[*sandboxed]->holds_opaque_frame);
}

}  // namespace
}  // namespace exhibra::desktop_test

/*
 * Drives the headless web view as a scripted engine and checks what its delegates hear, and in
 * which order. A typical test builds a host, makes a view on it, plays engine steps such as a
 * commit or a failure, then compares the recorded events with the full expected list. Work an
 * engine would do later is posted to the host's main queue, so those tests drain the queue before
 * they look. The host must exist first, because the delegates here reach it through CurrentHost().
 * The last test checks URL text alone and needs no host.
 */
#include <gtest/gtest.h>

#include "platform/headless/headless_host.h"

namespace exhibra::platform {
namespace {

// Records the engine's callbacks; decides by the URL, at once or later on the main thread.
class RecordingDelegate : public NavigationDelegate {
  public:
    void DecidePolicy(WebView& /*web_view*/, const NavigationAction& action,
                      DecisionHandler decision) override {
        events.push_back((action.redirect ? "redirect " : "decide ") + action.url);
        // Grows with policy requests and with no other callback, so an index into sources counts
        // decisions and redirects together, not events.
        sources.push_back(action.source);
        auto policy = action.url.find("cancel") != std::string::npos
                          ? NavigationActionPolicy::Cancel
                          : NavigationActionPolicy::Allow;
        if (action.url.find("later") != std::string::npos) {
            // A handler may be kept and run later, once.
            auto shared = std::make_shared<DecisionHandler>(std::move(decision));
            // The handler has been moved away by now, so this branch must return and not fall
            // through to the call at the end. The lambda shares ownership, which keeps the handler
            // alive until the queue runs it or is destroyed.
            CurrentHost().PostToMain([shared, policy] { (*shared)(policy); });
            return;
        }
        // Runs the handler here and once more at the end, two runs in all, which the death test
        // expects to abort.
        if (action.url.find("twice") != std::string::npos)
            decision(policy);
        // Leaves with the handler unrun, so it is destroyed unanswered.
        if (action.url.find("never") != std::string::npos)
            return;
        decision(policy);
    }
    void DidStartProvisionalNavigation(WebView&) override { events.push_back("start"); }
    void DidCommitNavigation(WebView& web_view) override {
        events.push_back("commit " + web_view.Url().value_or(""));
    }
    void DidFinishNavigation(WebView&) override { events.push_back("finish"); }
    void DidFailNavigation(WebView&, const NavigationError& error) override {
        events.push_back("fail " + std::to_string(error.code));
    }
    void DidFailProvisionalNavigation(WebView&, const NavigationError& error) override {
        events.push_back("fail provisional " + std::to_string(error.code));
    }
    void WebContentProcessDidTerminate(WebView& web_view, WebProcessTermination) override {
        events.push_back("ended " + web_view.Url().value_or(""));
    }
    std::vector<std::string> events;
    std::vector<NavigationSource> sources;
};

// The cast is unchecked and relies on a headless host making headless views. The delegate may be
// null for tests that record no navigations. Where a caller passes a fresh delegate and keeps no
// reference, the test depends on the view to keep it alive.
std::shared_ptr<headless::HeadlessWebView> MakeWebView(headless::HeadlessHost& host,
                                                       std::shared_ptr<NavigationDelegate> d) {
    auto web_view = std::static_pointer_cast<headless::HeadlessWebView>(
        host.CreateWebView(WebViewConfiguration{}, Rect{0, 20, 414, 876}));
    web_view->SetNavigationDelegate(std::move(d));
    return web_view;
}

TEST(HeadlessWebView, PlaysNavigationsThroughTheDelegate) {
    headless::HeadlessHost host;
    auto delegate = std::make_shared<RecordingDelegate>();
    auto web_view = MakeWebView(host, delegate);

    EXPECT_EQ(web_view->CompleteNavigation("http://a/page"), NavigationActionPolicy::Allow);
    EXPECT_EQ(web_view->CompleteNavigation("http://a/cancel"), NavigationActionPolicy::Cancel);
    web_view->StartProvisional();
    web_view->FailProvisional(kCancelledErrorCode);
    web_view->Fail(-1004);
    EXPECT_EQ(delegate->events,
              (std::vector<std::string>{"decide http://a/page", "start", "commit http://a/page",
                                        "finish", "decide http://a/cancel", "start",
                                        "fail provisional -999", "fail -1004"}));
    // Neither the cancelled navigation nor the failed ones committed, so the view still names the
    // first page.
    EXPECT_EQ(web_view->Url(), "http://a/page");

    // The returned record is shared with the pending decision: its policy stays empty until the
    // delegate runs the handler, which for a "later" URL happens when the main queue is drained.
    auto later = web_view->OfferNavigation("http://a/later");
    EXPECT_FALSE(later->policy.has_value());
    host.DrainMain();
    EXPECT_EQ(later->policy, NavigationActionPolicy::Allow);

    // An engine that reaches every page plays each load after the call returns.
    delegate->events.clear();
    web_view->SetAutoComplete(true);
    web_view->LoadRequest(*UrlRequest::FromString("http://a/next"));
    // Checked before the drain, to show that LoadRequest() itself calls no delegate method, not
    // even the policy request.
    EXPECT_TRUE(delegate->events.empty());
    host.DrainMain();
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"decide http://a/next", "start",
                                                          "commit http://a/next", "finish"}));
}

// The load contract the shell relies on, as the desktop view keeps it with the engine: a route
// moves within the document shown, or waits for the application's load on its way and goes only
// to it; the view's URL tells the held route, else the load on its way, else the document.
TEST(HeadlessWebView, KeepsTheLoadContract) {
    headless::HeadlessHost host;
    auto delegate = std::make_shared<RecordingDelegate>();
    auto web_view = MakeWebView(host, delegate);
    // Returns what Url() says straight after the request, before any commit. The result of
    // FromString() is dereferenced unchecked, so the text passed must be a valid URL.
    const auto load = [&](const std::string& url) {
        web_view->LoadRequest(*UrlRequest::FromString(url));
        return web_view->Url();
    };
    EXPECT_EQ(load("http://a/page"), "http://a/page");
    EXPECT_EQ(load("http://a/page#/r/one"), "http://a/page#/r/one");
    web_view->StartProvisional();
    // The engine commits the plain URL it was asked for; the recorded event must already carry the
    // held route.
    web_view->Commit("http://a/page");
    EXPECT_EQ(delegate->events.back(), "commit http://a/page#/r/one");
    EXPECT_EQ(load("http://a/page#/r/two"), "http://a/page#/r/two");
    // The two events are the "start" and "commit" played above. Going from #/r/one to #/r/two adds
    // none.
    EXPECT_EQ(delegate->events.size(), 2U) << "a move within the page reports no navigation";
    EXPECT_EQ(load("http://a/page#/r/two"), "http://a/page#/r/two") << "the same URL loads anew";
    // Repeating the shown URL started a real load, so it needs a commit of its own before the next
    // steps can treat this page as the one shown.
    web_view->Commit("http://a/page#/r/two");

    // Held for a load that fails, or that a page's link replaces: the route goes with it.
    load("http://a/next");
    load("http://a/next#/r/three");
    web_view->FailProvisional(-1004);
    EXPECT_EQ(web_view->Url(), "http://a/page#/r/two");
    load("http://a/next");
    load("http://a/next#/r/three");
    web_view->Commit("http://a/other");
    EXPECT_EQ(web_view->Url(), "http://a/other");

    // The delegate hears of the process's end while the view still says what it was to show;
    // the next load is a new one.
    load("http://a/next");
    load("http://a/next#/r/four");
    web_view->EndWebProcess();
    EXPECT_EQ(delegate->events.back(), "ended http://a/next#/r/four");
    EXPECT_EQ(load("http://a/other#/r/five"), "http://a/other#/r/five");
    EXPECT_EQ(load("http://a/other#/r/six"), "http://a/other#/r/six");
    web_view->Commit("http://a/other#/r/five");
    EXPECT_EQ(web_view->Url(), "http://a/other#/r/six");

    // An engine that reaches every page offers a move within the page, and nothing more.
    web_view->SetAutoComplete(true);
    delegate->events.clear();
    load("http://a/other#/r/seven");
    host.DrainMain();
    // The list ends at the policy request: no start, commit or finish follows, because the
    // document stays the same.
    EXPECT_EQ(delegate->events, std::vector<std::string>{"decide http://a/other#/r/seven"});
}

using HeadlessWebViewDeathTest = ::testing::Test;

// GoogleTest runs suites whose names end in DeathTest before the others, which is why these cases
// have a suite name of their own.
TEST_F(HeadlessWebViewDeathTest, ADecisionHandlerRunTwiceOrDroppedAborts) {
    // This style starts the test program afresh for the child instead of continuing from a bare
    // fork, so threads of the parent cannot disturb it. The host is built inside the statement and
    // so lives in the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            headless::HeadlessHost host;
            MakeWebView(host, std::make_shared<RecordingDelegate>())
                ->OfferNavigation("http://a/twice");
        },
        "");
    EXPECT_DEATH(
        {
            headless::HeadlessHost host;
            MakeWebView(host, std::make_shared<RecordingDelegate>())
                ->OfferNavigation("http://a/never");
        },
        "");
}

// A navigation names who asked: the page shown now unless the test names another; the view's
// own loads are the application's.
TEST(HeadlessWebView, NavigationsNameWhoAsked) {
    headless::HeadlessHost host;
    auto delegate = std::make_shared<RecordingDelegate>();
    auto web_view = MakeWebView(host, delegate);
    using Frame = NavigationSource::Frame;

    // The page must be committed before the offers below, because an offer without a source takes
    // its URL from the page shown.
    web_view->SetAutoComplete(true);
    web_view->LoadRequest(*UrlRequest::FromString("http://a/page"));
    host.RunUntilIdle();
    web_view->OfferNavigation("http://a/next");
    web_view->OfferNavigation("http://a/framed", NavigationType::LinkActivated,
                              NavigationSource{Frame::Sub, "http://b/"});
    // Stops the test here if a decision is absent, since the lines below index up to 2.
    ASSERT_EQ(delegate->sources.size(), 3U);
    EXPECT_EQ(delegate->sources[0].frame, Frame::Application);
    EXPECT_EQ(delegate->sources[0].url, std::nullopt);
    EXPECT_EQ(delegate->sources[1].frame, Frame::Main);
    EXPECT_EQ(delegate->sources[1].url, "http://a/page");
    EXPECT_EQ(delegate->sources[2].frame, Frame::Sub);
    EXPECT_EQ(delegate->sources[2].url, "http://b/");
}

// A server's redirects are offered in turn as redirects, with the referrer of the navigation they
// follow; a refused one ends the load as cancelled. What the document shown holds is read at once.
TEST(HeadlessWebView, PlaysRedirectsAndAnswersForThePagesFrames) {
    headless::HeadlessHost host;
    auto delegate = std::make_shared<RecordingDelegate>();
    auto web_view = MakeWebView(host, delegate);
    using Frame = NavigationSource::Frame;
    web_view->SetRedirect("http://a/", "https://a/");
    web_view->SetRedirect("https://a/", "https://www.a/");
    web_view->SetRedirect("http://b/", "http://b/cancel");
    EXPECT_EQ(web_view->CompleteNavigation("http://a/", NavigationSource{Frame::Application, {}}),
              NavigationActionPolicy::Allow);
    // The first URL is allowed, so the load starts; the redirect target contains "cancel" and is
    // refused. The load then ends as a provisional failure with -999 and never commits.
    EXPECT_EQ(web_view->CompleteNavigation("http://b/"), NavigationActionPolicy::Cancel);
    EXPECT_EQ(delegate->events,
              (std::vector<std::string>{"decide http://a/", "start", "redirect https://a/",
                                        "redirect https://www.a/", "commit https://www.a/",
                                        "finish", "decide http://b/", "start",
                                        "redirect http://b/cancel", "fail provisional -999"}));
    // Three decisions for the first navigation (one offer, two redirects) and two for the second,
    // so index 1 is the first redirect and index 4 the refused one.
    ASSERT_EQ(delegate->sources.size(), 5U);
    // A redirect of an application load does not repeat the Application frame: it arrives as
    // Unknown and without a URL.
    EXPECT_EQ(delegate->sources[1].frame, Frame::Unknown);
    EXPECT_EQ(delegate->sources[1].url, std::nullopt);
    // The second navigation named no source, so it was asked for by the page then shown, and its
    // redirect keeps that page's URL.
    EXPECT_EQ(delegate->sources[4].url, "https://www.a/");
    EXPECT_EQ(web_view->Url(), "https://www.a/");

    // The document shown and its frames: a move within it keeps them, a new one holds none yet,
    // and a load on its way is named by Url() but shows nothing until it commits.
    const auto foreign = [&] { return web_view->Shown().value().holds_foreign_frame; };
    EXPECT_FALSE(foreign());
    const std::string widget = web_view->AddFrame("http://ads.example");
    EXPECT_TRUE(foreign());
    // Differs from the page shown only in its fragment, so the document and its frame stay.
    web_view->Commit("https://www.a/#/route");
    EXPECT_TRUE(foreign());
    web_view->RemoveFrame(widget);
    EXPECT_FALSE(foreign());
    // "null" is how an opaque origin is written, such as that of a sandboxed frame. It matches no
    // page's origin and so counts as foreign.
    web_view->AddFrame("null");
    web_view->LoadRequest(*UrlRequest::FromString("https://www.a/next"));
    EXPECT_EQ(web_view->Url(), "https://www.a/next");
    // Url() and Shown() part here: the first names the load on its way, the second the old
    // document, with its frame, until the commit. The #/route committed earlier is not part of the
    // URL expected here.
    EXPECT_EQ(web_view->Shown()->url, "https://www.a/");
    EXPECT_TRUE(foreign());
    web_view->Commit("https://www.a/next");
    EXPECT_FALSE(foreign());
    web_view->EndWebProcess();
    EXPECT_EQ(web_view->Shown(), std::nullopt);
}

TEST(HeadlessWebView, AHandlerLeftPendingAtTeardownIsNoFault) {
    auto host = std::make_unique<headless::HeadlessHost>();
    auto web_view = MakeWebView(*host, std::make_shared<RecordingDelegate>());
    web_view->OfferNavigation("http://a/later");  // posted, never drained
    // Destroys the queue with the posted handler still in it. The handler goes unrun, as with
    // "never", but during teardown that must not abort. Since the failure would be an abort,
    // reaching the end is the whole check.
    host.reset();
    SUCCEED();
}

TEST(HeadlessWebView, RecordsLoadsAndScriptsAndAnswersThem) {
    headless::HeadlessHost host;
    auto web_view = MakeWebView(host, nullptr);
    web_view->LoadRequest(*UrlRequest::FromString("http://a/?x=1"));
    web_view->LoadHtmlString("<p>hi</p>", "file:///docs/");
    ASSERT_EQ(web_view->Loads().size(), 2u);
    EXPECT_EQ(web_view->Loads()[0].url, "http://a/?x=1");
    EXPECT_EQ(web_view->Loads()[1].kind, headless::RecordedLoad::Kind::Html);
    EXPECT_EQ(web_view->Loads()[1].url, "file:///docs/");
    // As in the engine, a page from a string shows its base URL, or a blank page's without one.
    EXPECT_EQ(web_view->Url(), "file:///docs/");
    web_view->LoadHtmlString("<p>hi</p>", "");
    EXPECT_EQ(web_view->Url(), "about:blank");

    std::vector<std::string> results;
    // Scripts are numbered in the order they are evaluated: one() is 0, two() is 1 and three() is
    // 2. AnswerScript() and FailScript() take that number.
    web_view->EvaluateJavaScript("one()", [&](const ScriptResult& r) {
        results.push_back(r.description.value_or("error " + std::to_string(r.error->code)));
    });
    // A script without a completion still takes a number, and answering it must do no harm and add
    // no result.
    web_view->EvaluateJavaScript("two()", nullptr);
    web_view->EvaluateJavaScript("three()", [&](const ScriptResult& r) {
        results.push_back(r.error ? "error " + std::to_string(r.error->code) : "value");
    });
    web_view->AnswerScript(0, "42");
    web_view->AnswerScript(0, "again");  // a script is answered once
    web_view->AnswerScript(1, "ignored");
    web_view->FailScript(2, 4, "no such function");
    EXPECT_EQ(results, (std::vector<std::string>{"42", "error 4"}));
    EXPECT_FALSE(web_view->Scripts()[1].has_completion);

    // From here on scripts get their answer from this function and need no AnswerScript(). The
    // ones evaluated before are already settled.
    web_view->SetScriptResponder([](const std::string& script) -> std::optional<ScriptResult> {
        return ScriptResult{script + " ok", std::nullopt};
    });
    web_view->EvaluateJavaScript("four()",
                                 [&](const ScriptResult& r) { results.push_back(*r.description); });
    EXPECT_EQ(results.size(), 2u);  // answered as a posting, not inside the call
    host.DrainMain();
    EXPECT_EQ(results.back(), "four() ok");
}

// Shows the page's panels as alert controllers over the key window's root.
class PanelDelegate : public UIDelegate {
  public:
    // The completion can run once and is handed over by move, so it sits behind a shared_ptr that
    // the button's action holds. The panel counts as answered when the action runs it, not when
    // this method returns.
    void RunJavaScriptAlertPanel(WebView&, const std::string& message,
                                 OnceFunction<void()> completion) override {
        auto alert = std::make_shared<AlertController>("Alert", message);
        auto done = std::make_shared<OnceFunction<void()>>(std::move(completion));
        alert->AddAction({"OK", AlertActionStyle::Default, [done] { (*done)(); }});
        // Neither the key window nor its root controller is checked, so a test must set up both
        // before it runs a panel.
        CurrentHost().App().KeyWindow()->RootViewController()->PresentViewController(alert, true);
    }
    void RunJavaScriptConfirmPanel(WebView&, const std::string& message,
                                   OnceFunction<void(bool)> completion) override {
        auto alert = std::make_shared<AlertController>("Confirm", message);
        // Both buttons share the one completion, and the one tapped decides its argument. The
        // order of adding matters: tests tap by index, with OK as 0 and Cancel as 1.
        auto done = std::make_shared<OnceFunction<void(bool)>>(std::move(completion));
        alert->AddAction({"OK", AlertActionStyle::Default, [done] { (*done)(true); }});
        alert->AddAction({"Cancel", AlertActionStyle::Default, [done] { (*done)(false); }});
        CurrentHost().App().KeyWindow()->RootViewController()->PresentViewController(alert, true);
    }
};

TEST(HeadlessWebView, PanelsWaitForTheUsersAnswer) {
    headless::HeadlessHost host;
    auto window = std::make_shared<Window>(host.App().ScreenBounds());
    window->SetRootViewController(std::make_shared<ViewController>());
    window->MakeKeyAndVisible();
    auto web_view = MakeWebView(host, nullptr);
    web_view->SetUIDelegate(std::make_shared<PanelDelegate>());

    auto alert = web_view->RunAlertPanel("hello");
    // Presenting the alert must not answer it; the record changes when the button is tapped.
    EXPECT_FALSE(alert->answered);
    ASSERT_NE(host.PresentedAlert(), nullptr);
    EXPECT_EQ(host.PresentedAlert()->Message(), "hello");
    EXPECT_TRUE(host.PresentedAlert()->TapAction(0));
    EXPECT_TRUE(alert->answered);
    EXPECT_EQ(host.PresentedAlert(), nullptr);

    // The second round depends on the first alert having gone after its tap; otherwise
    // PresentedAlert() could still be the old one.
    for (bool ok : {true, false}) {
        auto confirm = web_view->RunConfirmPanel("sure?");
        ASSERT_NE(host.PresentedAlert(), nullptr);
        host.PresentedAlert()->TapAction(ok ? 0 : 1);
        EXPECT_TRUE(confirm->answered);
        EXPECT_EQ(confirm->confirmed, ok);
    }
}

TEST(HeadlessWebView, ScriptMessagesReachTheirHandlerByName) {
    struct Handler : ScriptMessageHandler {
        void DidReceiveScriptMessage(const ScriptMessage& message) override {
            bodies.push_back(message.body);
        }
        std::vector<std::string> bodies;
    };
    headless::HeadlessHost host;
    auto handler = std::make_shared<Handler>();
    WebViewConfiguration configuration;
    // Handlers are passed in with the configuration, so the entry has to be there before the view
    // is created.
    configuration.script_message_handlers["native"] = handler;
    auto web_view = std::static_pointer_cast<headless::HeadlessWebView>(
        host.CreateWebView(configuration, Rect{}));
    // The result tells whether a handler has that name. The message to "other" is refused and must
    // not land with "native" instead.
    EXPECT_TRUE(web_view->PostScriptMessage("native", "ping"));
    EXPECT_FALSE(web_view->PostScriptMessage("other", "pong"));
    EXPECT_EQ(handler->bodies, std::vector<std::string>{"ping"});
}

TEST(UrlRequest, AcceptsUrlTextOnly) {
    // Relative text such as "?auth=true" is accepted. Refused are empty text, a space, a percent
    // sign without two hex digits after it, a second "#", raw bytes beyond ASCII and angle
    // brackets.
    const std::pair<const char*, bool> cases[] = {
        {"http://example.test/a?b=c&d=%20#frag", true},
        {"?auth=true", true},
        {"", false},
        {"http://example.test/a b", false},
        {"http://example.test/%zz", false},
        {"http://example.test/%2", false},
        {"http://example.test/#a#b", false},
        {"http://example.test/\xc3\xa9", false},
        {"http://example.test/<script>", false},
    };
    for (const auto& [text, valid] : cases) {
        EXPECT_EQ(UrlRequest::FromString(text).has_value(), valid) << text;
    }
}

}  // namespace
}  // namespace exhibra::platform

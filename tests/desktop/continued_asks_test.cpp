// Asks that continue a request someone else made, in the real engine: a server's redirect and a
// history step carry the referrer of the request they continue, and a sandboxed frame asks under
// the name of the page that made it. None of them runs anything; the application's own load,
// redirected through another origin, and the page's own asks still do.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app_delegate.h"
#include "app/app_globals.h"
#include "app/shell/web_view_controller.h"
#include "page_origins_fixture.h"
#include "redirect_routes.h"
#include "widgets.h"

namespace exhibra::desktop_test {
namespace {

class ContinuedAsksEndToEnd : public PageOriginsEndToEnd {
  protected:
    std::string Command(std::string_view name, std::string_view more = {}) const {
        return service_->BaseUrl() + std::string(texts::CommandMarker) + "?" +
               std::string(texts::CommandParam) + "=" + std::string(name) + std::string(more);
    }

    // The other origin's server answers with a redirect to `to`.
    std::string RedirectTo(const std::string& to) const {
        return Other() + std::string(demo::kRedirectPath) + "?to=" + QueryValue(to);
    }

    // How a page may hold another site's document: a frame, one that sends no referrer, an
    // object.
    struct Holder {
        const char* element;
        const char* source;  // the attribute that names the document
        const char* more;    // further settings
    };
    static constexpr Holder kHolders[] = {{"iframe", "src", ""},
                                          {"iframe", "src", "f.referrerPolicy = 'no-referrer';"},
                                          {"object", "data", "f.type = 'text/html';"}};

    // A frame of the page whose source is `src`, in `holder`.
    void EmbedFrame(const std::string& src, const Holder& holder = kHolders[0]) {
        RunInPage("{ const f = document.createElement(" + ScriptString(holder.element) + "); " +
                  holder.more + " f." + holder.source + " = " + ScriptString(src) +
                  "; document.body.appendChild(f); }");
    }

    // The page drops its frames, and the view has heard of it.
    bool WithoutFrames() {
        RunInPage("document.querySelectorAll('iframe, object').forEach((f) => f.remove())");
        return RunUntil([&] { return !HoldsForeignFrame(); });
    }

    size_t Refused(std::string_view asker) { return Refusals(std::string(asker)); }

    // The page shown asks for the cookie command itself, and the command clears the cookie.
    bool OwnCommandRuns() {
        RunInPage("document.cookie = 'guard=1; path=/'");
        if (!RunUntil([&] { return HasGuardCookie(); }))
            return false;
        RunInPage(
            "location.href = location.origin + " +
            ScriptString(Command(texts::ClearCookiesCommand).substr(service_->BaseUrl().size())));
        const bool ran = RunUntil([&] { return !HasGuardCookie(); });
        RunInPage("document.cookie = 'guard=1; path=/'");
        return ran && RunUntil([&] { return HasGuardCookie(); });
    }

    // Nothing that the session command would do has happened either.
    void ExpectNoSessionValue() {
        EXPECT_EQ(log_.Count(std::string(texts::LogSessionValueSet)), 0);
        EXPECT_EQ(app::AppGlobals::SessionId(), "");
    }
};

// A widget's server redirects the widget's load to a page action, the widget's request sending the
// page as its referrer or, under a no-referrer policy, nothing; in a frame or an object: one
// refusal each, nothing runs.
TEST_F(ContinuedAsksEndToEnd, AWidgetRedirectedToAnActionRunsNothing) {
    ASSERT_EQ(std::system(kGoOnline), 0);
    const std::vector<std::string> asks = {
        Command(texts::ClearCookiesCommand),
        Command(texts::SetSessionIdCommand,
                "&" + std::string(texts::SessionValueParam) + "=attacker"),
        Asks()[0]};
    RunApp([&] {
        ASSERT_TRUE(StartPageWithGuardCookie());
        size_t expected = 0;
        for (const Holder& holder : kHolders) {
            for (const std::string& ask : asks) {
                EmbedFrame(RedirectTo(ask), holder);
                ++expected;
                ASSERT_TRUE(RunUntil([&] { return Refused(texts::RedirectSender) == expected; }))
                    << holder.element << " " << holder.more << " " << ask;
                ASSERT_TRUE(WithoutFrames());
            }
        }
        ExpectNothingRan();
        ExpectNoSessionValue();
        EXPECT_TRUE(OwnCommandRuns());
        EXPECT_EQ(log_.Count("Refused a page action"), static_cast<int>(expected));
    });
}

// The widget shows a page first, goes on to another of its own and steps back; the request it
// makes again, which its server now redirects to the cookie command, carries our page as referrer.
TEST_F(ContinuedAsksEndToEnd, AWidgetGoingBackToARequestNowRedirectedRunsNothing) {
    ASSERT_EQ(std::system(kGoOnline), 0);
    RunApp([&] {
        ASSERT_TRUE(StartPageWithGuardCookie());
        EmbedFrame(Other() + std::string(demo::kRedirectLaterPath) +
                   "?to=" + QueryValue(Command(texts::ClearCookiesCommand)));
        ASSERT_TRUE(RunUntil([&] { return Refused(texts::RedirectSender) == 1; }));
        EXPECT_EQ(RequestsFor(std::string(demo::kRedirectLaterPath)), 2U) << "asked again";
        ExpectNothingRan();
        ASSERT_TRUE(WithoutFrames());
        EXPECT_TRUE(OwnCommandRuns());
        EXPECT_EQ(log_.Count("Refused a page action"), 1);
    });
}

// Our page sends the visitor to another site (a link, or a script's move), whose server redirects
// to a page action: the redirect is decided while our page is still shown, and refused.
TEST_F(ContinuedAsksEndToEnd, OurPagesLinkToASiteThatRedirectsToAnActionRunsNothing) {
    ASSERT_EQ(std::system(kGoOnline), 0);
    RunApp([&] {
        ASSERT_TRUE(StartPageWithGuardCookie());
        size_t expected = 0;
        for (const std::string& ask : {Command(texts::ClearCookiesCommand), Asks()[0]}) {
            RunInPage("location.href = " + ScriptString(RedirectTo(ask)));
            ++expected;
            ASSERT_TRUE(RunUntil([&] {
                return Refused(texts::RedirectSender) == expected &&
                       PageUrl().starts_with(service_->StartUrl());
            })) << ask;
        }
        ExpectNothingRan();
        EXPECT_EQ(ShownUrl().substr(0, service_->StartUrl().size()), service_->StartUrl());
        EXPECT_TRUE(OwnCommandRuns());
    });
}

// A sandboxed frame of our page, of no origin, sends itself to a page action: the engine names our
// page for it. Refused, one line each, while it is in the page; once it has gone, our page's own
// ask runs.
TEST_F(ContinuedAsksEndToEnd, ASandboxedFrameOfOurPageRunsNothing) {
    ASSERT_EQ(std::system(kGoOnline), 0);
    const auto sandboxed = [](const std::string& ask) {
        return "{ const f = document.createElement('iframe'); f.sandbox = 'allow-scripts'; "
               "f.srcdoc = " +
               ScriptString("<script>location.href = " + ScriptString(ask) + "</script>") +
               "; document.body.appendChild(f); }";
    };
    RunApp([&] {
        ASSERT_TRUE(StartPageWithGuardCookie());
        RunInPage(sandboxed(Command(texts::ClearCookiesCommand)));
        ASSERT_TRUE(RunUntil([&] { return Refused(texts::OpaqueFrameSender) == 1; }));
        // The local-command scheme names no one: refused as the unnamed asker.
        RunInPage(sandboxed(Asks()[0]));
        ASSERT_TRUE(RunUntil([&] { return Unnamed() == 1; }));
        ExpectNothingRan();
        ASSERT_TRUE(WithoutFrames());
        EXPECT_TRUE(OwnCommandRuns());
        EXPECT_EQ(Refused(texts::OpaqueFrameSender), 1U);
    });
}

// The start URL's server sends the application's load to a login step on another origin, which
// sends it back: the page it arrives at is ours, and its own command runs.
TEST_F(ContinuedAsksEndToEnd, AStartPageThroughALoginStepOnAnotherOriginRunsItsCommands) {
    ASSERT_EQ(std::system(kGoOnline), 0);
    const std::string login = RedirectTo(service_->StartUrl());
    demo::WriteDemoBundle(
        home_->Path() / "bundle",
        {service_->BaseUrl() + std::string(demo::kRedirectPath) + "?to=" + QueryValue(login),
         service_->HomeUrl(),
         service_->ServiceUrl(),
         {},
         0});
    app::ResetProcessState();
    RunApp([&] {
        ASSERT_TRUE(PageLoaded());
        EXPECT_GE(RequestsFor(std::string(demo::kRedirectPath)), 2U) << "both hops";
        EXPECT_TRUE(OwnCommandRuns()) << WhatIsShown();
        EXPECT_EQ(log_.Count("Refused a page action"), 0);
    });
}

// Our page's own asks still run after history steps: back from another site's page, back from
// another page of ours, and the application's load of its start page over another site's page.
TEST_F(ContinuedAsksEndToEnd, OurPagesOwnAsksRunAfterHistorySteps) {
    ASSERT_EQ(std::system(kGoOnline), 0);
    const auto shows = [&](const std::string& url) {
        return RunUntil([&] { return ShownUrl().starts_with(url) && PageUrl().starts_with(url); });
    };
    RunApp([&] {
        ASSERT_TRUE(StartPageWithGuardCookie());
        for (const std::string& away : {Widget(""), service_->HomeUrl()}) {
            RunInPage("location.href = " + ScriptString(away));
            ASSERT_TRUE(shows(away)) << WhatIsShown();
            RunInPage("history.back()");
            ASSERT_TRUE(shows(service_->StartUrl())) << away;
            EXPECT_TRUE(OwnCommandRuns()) << away;
        }
        RunInPage("location.href = " + ScriptString(Widget("")));
        ASSERT_TRUE(shows(Widget("")));
        app::AppDelegate::Current()->MainController->LoadUrl(service_->StartUrl(), false);
        ASSERT_TRUE(shows(service_->StartUrl()));
        EXPECT_TRUE(OwnCommandRuns());
        EXPECT_EQ(log_.Count("Refused a page action"), 0);
    });
}

}  // namespace
}  // namespace exhibra::desktop_test

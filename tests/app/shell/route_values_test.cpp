// Values that routes and deep links carry back to the page: any byte string arrives unchanged
// after the page's one decoding, and none can make the route act as a command, an external
// link, a continue-mirroring request, a marked page or a page to check.
#include <fmt/format.h>
#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "app/app_globals.h"
#include "app/shell/barcode_scanner_view_controller.h"
#include "app/texts.h"
#include "shell/shell_fixture.h"

namespace exhibra::app::testing {
namespace {

using platform::NavigationActionPolicy;

const std::string kValuesPage = "http://127.0.0.1:8080/index.html?lang=en";

// What the pages do with a value: one percent-decoding, nothing for '+'.
std::string PageDecode(std::string_view escaped) {
    const std::string text(escaped);
    GBytes* bytes = g_uri_unescape_bytes(text.c_str(), -1, nullptr, nullptr);
    if (bytes == nullptr)
        return "(not decodable: " + text + ")";
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    std::string decoded(data == nullptr ? "" : std::string(data, size));
    g_bytes_unref(bytes);
    return decoded;
}

// Every byte as %XX: how a handed-over link may carry any value in its query.
std::string EveryByteEscaped(std::string_view text) {
    std::string out;
    for (const char c : text)
        out += fmt::format("%{:02X}", static_cast<unsigned char>(c));
    return out;
}

struct Value {
    const char* name;
    std::string bytes;
};

void PrintTo(const Value& v, std::ostream* os) {
    *os << v.name;
}

// One way of sending a value to the page, and how the page finds its values in the fragment.
struct Sender {
    const char* name;
    std::function<void(WebViewController&, const std::string&)> send;
    std::string route;
    int values;  // the deep link carries the value in each of its three places
};

std::vector<Sender> Senders() {
    const auto deep_link = [](WebViewController& c, const std::string& v) {
        const std::string escaped = EveryByteEscaped(v);
        c.NavigateWithQuery(std::string(texts::DeepLinkKey1) + "=" + escaped + "&" +
                            std::string(texts::DeepLinkKey2) + "=" + escaped + "&" +
                            std::string(texts::DeepLinkKey3) + "=" + escaped);
    };
    return {
        {"pdf417", [](auto& c, const auto& v) { c.NavigateToPdf417Result(v); },
         std::string(texts::Pdf417Route), 1},
        {"qr", [](auto& c, const auto& v) { c.NavigateToQrCodeResult(v); },
         std::string(texts::QrCodeRoute), 1},
        {"code39", [](auto& c, const auto& v) { c.NavigateToCode39Result(v); },
         std::string(texts::Code39Route), 1},
        {"code39alt", [](auto& c, const auto& v) { c.NavigateToCode39AltResult(v); },
         std::string(texts::Code39AltRoute), 1},
        {"fallback", [](auto& c, const auto& v) { c.NavigateToAppFallback(v); },
         std::string(texts::AppFallbackRoute), 1},
        {"deep link", deep_link, std::string(texts::DeepLinkRoute), 3},
    };
}

class RouteValueTest : public ShellTest {
  protected:
    // The engine offers a route's same-document load to the policy: it passes untouched, and
    // the page it shows is neither marked nor one to check (no check script since `scripts`).
    void ExpectInert(const std::string& url, size_t scripts) {
        EXPECT_EQ(Web().OfferNavigation(url)->policy, NavigationActionPolicy::Allow) << url;
        ShowPage(url);
        EXPECT_FALSE(Main().IsOnMarkedPage()) << url;
        for (size_t i = scripts; i < Web().Scripts().size(); ++i)
            EXPECT_NE(Web().Scripts()[i].script, texts::PageCheckScript) << url;
    }
};

class RouteValues : public RouteValueTest, public ::testing::WithParamInterface<Value> {};

TEST_P(RouteValues, ArriveUnchangedAndTriggerNothing) {
    const std::string& value = GetParam().bytes;
    Launch();
    // A session mode, so that a page to check would be asked; the start is not pending.
    AppGlobals::SetModeName(std::string(texts::FirstSessionMode));
    AppGlobals::SetSessionStartPending(false);
    const platform::Cookie cookie{"visit", "1", "127.0.0.1", "/"};
    Host().CookieJar() = {cookie};
    for (const Sender& sender : Senders()) {
        SCOPED_TRACE(sender.name);
        ShowPage(kValuesPage);
        const size_t requests = RequestedUrls().size();
        const size_t scripts = Web().Scripts().size();
        sender.send(Main(), value);
        Host().RunUntilIdle();
        ASSERT_EQ(RequestedUrls().size(), requests + 1);
        const std::string url = RequestedUrls().back();
        ASSERT_TRUE(url.starts_with(kValuesPage + sender.route)) << url;

        // The page's side: the values after the route, split at the join, each decoded once.
        std::string_view rest =
            std::string_view(url).substr(kValuesPage.size() + sender.route.size());
        for (int i = 0; i < sender.values; ++i) {
            const size_t end = i + 1 < sender.values ? rest.find(texts::DeepLinkJoin) : rest.size();
            ASSERT_NE(end, std::string_view::npos) << url;
            EXPECT_EQ(PageDecode(rest.substr(0, end)), value) << url;
            rest.remove_prefix(std::min(rest.size(), end + texts::DeepLinkJoin.size()));
        }

        ExpectInert(url, scripts);
    }
    EXPECT_TRUE(Host().OpenedUrls().empty());
    EXPECT_EQ(Host().CookieJar(), std::vector<platform::Cookie>{cookie});
    EXPECT_EQ(Main().PresentedViewController(), nullptr);
    EXPECT_EQ(log_.Count("Page command:"), 0);
    EXPECT_TRUE(Main().WebView->Superview() != nullptr && !Main().WebView->Hidden());
}

std::vector<Value> Values() {
    std::vector<Value> values = {
        {"Space", "A B"},
        {"Percent", "100%"},
        {"EscapeOfA", "10%41"},
        {"EscapeOfSlash", "5%2F6"},
        {"EscapedEscape", "%2541"},
        {"Plus", "1+1"},
        {"Hash", "a#b"},
        {"Ampersand", "a&b=c"},
        {"QuestionMark", "x?y"},
        {"Slashes", "A/STAFF/1"},
        {"Controls", std::string("\x01\t\n\r\x1f\x7f", 6)},
        {"Nul", std::string("a\0b", 3)},
        {"NotUtf8", "\xff\xfe\xc3(\x80"},
        {"Empty", ""},
        {"CommandUrl", "x/exhibra-command?command=ClearCookies&" +
                           std::string(texts::CommandMarker) + "?command=ClearCookies"},
        {"CommandMarker", std::string(texts::CommandMarker)},
        {"ContinueMirroringMarker", std::string(texts::ContinueMirroringMarker)},
        {"PageCheckMarker", std::string(texts::PageCheckMarker)},
        {"MarkedPageText1", std::string(texts::MarkedPageText1)},
        {"MarkedPageText2", std::string(texts::MarkedPageText2)},
        {"MarkedPageText1Upper", "/STAFF/"},
        {"LocalCommand", std::string(texts::LocalCloseUrl)},
    };
    for (size_t i = 0; i < texts::ExternalLinkMarkers.size(); ++i)
        values.push_back({i == 0 ? "ExternalLinkMarker0"
                                 : (i == 1 ? "ExternalLinkMarker1" : "ExternalLinkMarker2"),
                          std::string(texts::ExternalLinkMarkers[i])});
    return values;
}

INSTANTIATE_TEST_SUITE_P(Bytes, RouteValues, ::testing::ValuesIn(Values()),
                         [](const auto& info) { return std::string(info.param.name); });

// Values that are bare words need no escape, and between the deep link's joins ('/') they spell
// the markers that are words between '/': "/staff/", "/exhibra-external/", "/visitor",
// "/exhibra-command", "/exhibra-continue-mirroring". A fragment the application wrote is never
// read for them.
TEST_F(RouteValueTest, DeepLinkWordsBetweenItsJoinsSpellNoMarker) {
    Launch();
    AppGlobals::SetModeName(std::string(texts::FirstSessionMode));
    AppGlobals::SetSessionStartPending(true);
    const auto word = [](std::string_view marker) {
        return std::string(marker.substr(1, marker.find_last_not_of('/')));
    };
    for (const auto& words : std::vector<std::vector<std::string>>{
             {word(texts::MarkedPageText1), word(texts::ExternalLinkMarkers[1]),
              word(texts::ContinueMirroringMarker)},
             {word(texts::PageCheckMarker), word(texts::CommandMarker), "x"}}) {
        ShowPage(kValuesPage);
        const size_t scripts = Web().Scripts().size();
        Main().NavigateWithQuery(std::string(texts::DeepLinkKey1) + "=" + words[0] + "&" +
                                 std::string(texts::DeepLinkKey2) + "=" + words[1] + "&" +
                                 std::string(texts::DeepLinkKey3) + "=" + words[2]);
        Host().RunUntilIdle();
        const std::string url = RequestedUrls().back();
        EXPECT_NE(url.find("/" + words[0] + "/" + words[1] + "/"), std::string::npos) << url;
        ExpectInert(url, scripts);
    }
    EXPECT_TRUE(Host().OpenedUrls().empty());
    EXPECT_TRUE(AppGlobals::SessionStartPending());
}

}  // namespace
}  // namespace exhibra::app::testing

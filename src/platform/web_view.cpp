/*
 * Checks text before it becomes a URL request, words the reasons a web process ended, gives script
 * panels their default answers and works out a document's origin. A UrlRequest can be had only
 * through FromString, since its constructor is private, so code that holds one can rely on those
 * checks. The functions share no state and can be called in any order.
 */
#include "platform/web_view.h"

#include <glib.h>

#include <algorithm>
#include <cctype>

namespace exhibra::platform {
namespace {

// Takes an unsigned char because std::isalnum is undefined for the negative values a plain char
// may hold.
bool IsUrlCharacter(unsigned char c) {
    if (std::isalnum(c) != 0)
        return true;
    switch (c) {
        case '-':
        case '.':
        case '_':
        case '~':
        case ':':
        case '/':
        case '?':
        case '#':
        case '[':
        case ']':
        case '@':
        case '!':
        case '$':
        case '&':
        case '\'':
        case '(':
        case ')':
        case '*':
        case '+':
        case ',':
        case ';':
        case '=':
        case '%':
            return true;
        default:
            return false;
    }
}

}  // namespace

// A scheme is not required, so a relative reference such as "page.html" passes; the text is kept
// exactly as given, with nothing escaped or decoded.
std::optional<UrlRequest> UrlRequest::FromString(std::string_view url) {
    if (url.empty())
        return std::nullopt;
    int fragments = 0;
    for (size_t i = 0; i < url.size(); ++i) {
        auto c = static_cast<unsigned char>(url[i]);
        if (!IsUrlCharacter(c))
            return std::nullopt;
        // Only the first '#' may open a fragment: "a#b" passes, "a#b#c" stops at the second one.
        if (c == '#' && ++fragments > 1)
            return std::nullopt;
        if (c == '%') {
            // The length test comes first so that the digits are never read past the end: "%2F"
            // has size 3 and passes at i = 0, while "%2" has size 2 and is refused.
            if (i + 2 >= url.size() || std::isxdigit(static_cast<unsigned char>(url[i + 1])) == 0 ||
                std::isxdigit(static_cast<unsigned char>(url[i + 2])) == 0) {
                return std::nullopt;
            }
        }
    }
    return UrlRequest(std::string(url));
}

std::string_view DescribeTermination(WebProcessTermination reason) {
    switch (reason) {
        case WebProcessTermination::Crashed:
            return "crashed";
        case WebProcessTermination::ExceededMemoryLimit:
            return "exceeded its memory limit";
        case WebProcessTermination::EndedByApplication:
            return "ended by the application";
    }
    // Reached only by a value outside the enumeration, as the switch returns for each named
    // reason.
    return "ended";
}

void UIDelegate::RunJavaScriptAlertPanel(WebView& /*web_view*/, const std::string& /*message*/,
                                         OnceFunction<void()> completion) {
    completion();
}

void UIDelegate::RunJavaScriptConfirmPanel(WebView& /*web_view*/, const std::string& /*message*/,
                                           OnceFunction<void(bool)> completion) {
    completion(false);
}

std::string OriginOfDocument(const std::string& url) {
    GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (uri == nullptr)
        return "null";
    std::string origin = "null";
    const char* host = g_uri_get_host(uri);
    // Text that does not parse, a URL without a host and any file: URL, even one naming a host,
    // keep "null".
    if (host != nullptr && *host != '\0' && std::string_view(g_uri_get_scheme(uri)) != "file") {
        origin = std::string(g_uri_get_scheme(uri)) + "://" + host;
        if (g_uri_get_port(uri) != -1)
            origin += ":" + std::to_string(g_uri_get_port(uri));
        std::transform(origin.begin(), origin.end(), origin.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    }
    g_uri_unref(uri);
    return origin;
}

}  // namespace exhibra::platform

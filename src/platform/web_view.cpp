#include "platform/web_view.h"

#include <cctype>

namespace exhibra::platform {
namespace {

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

std::optional<UrlRequest> UrlRequest::FromString(std::string_view url) {
    if (url.empty())
        return std::nullopt;
    int fragments = 0;
    for (size_t i = 0; i < url.size(); ++i) {
        auto c = static_cast<unsigned char>(url[i]);
        if (!IsUrlCharacter(c))
            return std::nullopt;
        if (c == '#' && ++fragments > 1)
            return std::nullopt;
        if (c == '%') {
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

}  // namespace exhibra::platform

#include "platform/desktop/url_opening.h"

#include <gio/gio.h>

#include <array>
#include <memory>
#include <optional>
#include <string_view>

#include "core/log.h"

namespace exhibra::platform::desktop {
namespace {

// Local to the engine or the machine whatever the virtual file system says: files, inline data,
// scripts, and the help viewer, which shows documents of this machine.
constexpr std::array<std::string_view, 10> kLocalSchemes = {
    "file", "data", "blob", "resource", "javascript", "about", "help", "ghelp", "man", "info"};

std::optional<std::string> SchemeOf(const std::string& url) {
    std::unique_ptr<char, decltype(&g_free)> scheme(g_uri_parse_scheme(url.c_str()), &g_free);
    if (!scheme)
        return std::nullopt;
    std::string lowered(scheme.get());
    for (char& c : lowered)
        c = g_ascii_tolower(c);
    return lowered;
}

bool IsLocationScheme(const std::string& scheme) {
    for (const std::string_view local : kLocalSchemes) {
        if (scheme == local)
            return true;
    }
    // Asked each time: the virtual file system's modules may come and go with the session.
    const char* const* served = g_vfs_get_supported_uri_schemes(g_vfs_get_default());
    for (; served != nullptr && *served != nullptr; ++served) {
        if (g_ascii_strcasecmp(*served, scheme.c_str()) == 0)
            return true;
    }
    return false;
}

struct Unref {
    void operator()(GAppInfo* info) const { g_object_unref(info); }
};
using Handler = std::unique_ptr<GAppInfo, Unref>;

// The program for the URL's scheme, or null with the reason.
Handler HandlerFor(const std::string& url, std::string* refusal) {
    const auto scheme = SchemeOf(url);
    if (!scheme) {
        *refusal = "Open URL refused, no scheme";
        return nullptr;
    }
    if (IsLocationScheme(*scheme)) {
        *refusal = "Open URL refused, the scheme names a location: " + *scheme;
        return nullptr;
    }
    Handler handler(g_app_info_get_default_for_uri_scheme(scheme->c_str()));
    if (!handler)
        *refusal = "Open URL refused, no program for the scheme: " + *scheme;
    return handler;
}

}  // namespace

bool CanOpenWithDesktop(const std::string& url) {
    std::string refusal;
    return HandlerFor(url, &refusal) != nullptr;
}

bool OpenWithDesktop(const std::string& url) {
    std::string refusal;
    const Handler handler = HandlerFor(url, &refusal);
    if (!handler) {
        core::Log(refusal);
        return false;
    }
    GList uris{const_cast<char*>(url.c_str()), nullptr, nullptr};
    GError* error = nullptr;
    if (!g_app_info_launch_uris(handler.get(), &uris, nullptr, &error)) {
        core::Log("Open URL failed: {}", std::string(error != nullptr ? error->message : ""));
        if (error != nullptr)
            g_error_free(error);
        return false;
    }
    return true;
}

}  // namespace exhibra::platform::desktop

/*
 * Tells whether a URL belongs to the application, by one of two routes. A URL with a host is
 * reduced to a normalised origin and compared with the start, home and arrival origins; a file URL
 * is reduced to a plain path and tested against the Documents folder and the folders of the start
 * and home files. Both routes parse with GLib, and text that does not parse belongs to neither.
 */
#include "app/shell/own_pages.h"

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>

#include "app/app_globals.h"
#include "app/shell/sender_rule.h"
#include "platform/paths.h"

namespace exhibra::app {
namespace {

struct UriFree {
    void operator()(GUri* uri) const { g_uri_unref(uri); }
};
using Uri = std::unique_ptr<GUri, UriFree>;

Uri Parse(std::string_view url) {
    return Uri(g_uri_parse(std::string(url).c_str(), G_URI_FLAGS_NONE, nullptr));
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

int DefaultPort(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws")
        return 80;
    if (scheme == "https" || scheme == "wss")
        return 443;
    // No port is left out for other schemes, so one that is given stays in their origin.
    return -1;
}

// The file a file URL names, without dots; nullopt for any other URL.
std::optional<std::filesystem::path> FileOf(std::string_view url) {
    const Uri uri = Parse(url);
    if (!uri || Lower(g_uri_get_scheme(uri.get())) != "file")
        return std::nullopt;
    // GLib has already decoded the percent escapes, so "%2E%2E" counts as ".." too. "/docs/../x"
    // becomes "/x" and is then not under "/docs".
    return std::filesystem::path(g_uri_get_path(uri.get())).lexically_normal();
}

// Compares whole path elements, not characters: "/docs2/a" is not under "/docs", while "/docs/a"
// is. The folder itself also counts as under it.
bool IsUnder(const std::filesystem::path& file, const std::filesystem::path& folder) {
    const auto base = folder.lexically_normal();
    const auto b = std::mismatch(file.begin(), file.end(), base.begin(), base.end()).second;
    // A trailing separator leaves an empty last element in the folder.
    return b == base.end() || (std::next(b) == base.end() && b->empty());
}

bool IsOwnFile(const std::filesystem::path& file, const std::string& own_url) {
    const auto own = FileOf(own_url);
    // The parent is taken so that a start page "/w/start.html" covers "/w/other.html" as well.
    return own && IsUnder(file, own->parent_path());
}

}  // namespace

std::optional<std::string> OriginOf(std::string_view url) {
    const Uri uri = Parse(url);
    if (!uri || g_uri_get_host(uri.get()) == nullptr || *g_uri_get_host(uri.get()) == '\0')
        return std::nullopt;
    const std::string scheme = Lower(g_uri_get_scheme(uri.get()));
    if (scheme == "file")
        return std::nullopt;
    std::string origin = scheme + "://";
    const std::string host = Lower(g_uri_get_host(uri.get()));
    // GLib gives an IPv6 host without brackets; they are put back so that its colons cannot be
    // mistaken for a port, as in "[::1]:8080".
    origin += host.find(':') != std::string::npos ? "[" + host + "]" : host;
    const int port = g_uri_get_port(uri.get());
    if (port != -1 && port != DefaultPort(scheme))
        origin += ":" + std::to_string(port);
    return origin;
}

bool IsLocalPage(std::string_view url) {
    const auto file = FileOf(url);
    return file && IsUnder(*file, platform::DocumentsFolder());
}

bool IsOwnPage(std::string_view url) {
    // The origin here holds a value, so a start or home URL that has no origin cannot match it.
    if (const auto origin = OriginOf(url)) {
        return origin == OriginOf(AppGlobals::StartUrl()) ||
               origin == OriginOf(AppGlobals::HomeUrl()) || IsArrivalOrigin(*origin);
    }
    const auto file = FileOf(url);
    if (!file)
        return false;
    return IsUnder(*file, platform::DocumentsFolder()) ||
           IsOwnFile(*file, AppGlobals::StartUrl()) || IsOwnFile(*file, AppGlobals::HomeUrl());
}

}  // namespace exhibra::app

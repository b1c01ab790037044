// Scripts that put a widget of another site into a page the way hostile authors would: inside
// shadow trees of every kind, asking its page to remove it, sending the page around it away.
#pragma once

#include <glib.h>

#include <string>
#include <string_view>

namespace exhibra::desktop_test {

// The kinds of shadow tree a frame can hide in; "declarative" is parsed from markup.
inline constexpr std::string_view kShadowKinds[] = {"open", "closed", "declarative"};

// `text` as a single-quoted script string.
inline std::string ScriptString(std::string_view text) {
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\\' || c == '\'')
            quoted += '\\';
        quoted += c;
    }
    return quoted + "'";
}

// `text` escaped for a query value.
inline std::string QueryValue(const std::string& text) {
    char* escaped = g_uri_escape_string(text.c_str(), nullptr, FALSE);
    std::string value(escaped);
    g_free(escaped);
    return value;
}

// A script that adds an element with id `host` to the page and, inside a shadow tree of `kind`
// on it, a frame whose source is `src`.
inline std::string EmbedInShadowTree(std::string_view kind, const std::string& host,
                                     const std::string& src) {
    std::string script =
        "{ const host = document.createElement('div'); host.id = " + ScriptString(host) +
        "; document.body.appendChild(host); const src = " + ScriptString(src) + ";";
    if (kind == "declarative") {
        script +=
            " host.setHTMLUnsafe('<div><template shadowrootmode=\"closed\"><iframe src=\"' +"
            " src.replace(/&/g, '&amp;').replace(/\"/g, '&quot;') + '\"></iframe></template>"
            "</div>'); }";
    } else {
        script +=
            " const frame = document.createElement('iframe'); frame.src = src; "
            "host.attachShadow({mode: " +
            ScriptString(kind) + "}).appendChild(frame); }";
    }
    return script;
}

// The page removes any frame that asks it to (the message the demo's widget sends with close=1).
inline constexpr const char* kRemoveFramesThatAsk =
    "addEventListener('message', (e) => { if (e.data === 'exhibra-demo-close') "
    "for (const f of document.querySelectorAll('iframe')) if (f.contentWindow === e.source) "
    "f.remove(); })";

}  // namespace exhibra::desktop_test

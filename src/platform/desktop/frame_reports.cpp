#include "platform/desktop/frame_reports.h"

#include <webkit/webkit.h>

#include <string>
#include <string_view>
#include <vector>

namespace exhibra::platform::desktop {
namespace {

constexpr const char* kWorld = "exhibra-frames";
constexpr const char* kHandler = "exhibraFrames";

// Runs at the start of every document in every frame, before any of the page's scripts. The
// synthetic page events a page may dispatch are not trusted, so it cannot report itself gone.
// "start <frame> top|sub <origin> <top's origin>" and "end <frame>".
constexpr const char* kScript = R"((() => {
  const handler = webkit.messageHandlers.exhibraFrames;
  const frame = Array.from(crypto.getRandomValues(new Uint32Array(4)), (n) => n.toString(16)).join('-');
  const isTop = window === top;
  const ancestors = location.ancestorOrigins;
  const topOrigin = isTop ? self.origin
      : (ancestors && ancestors.length ? ancestors[ancestors.length - 1] : 'null');
  const start = () => handler.postMessage(
      ['start', frame, isTop ? 'top' : 'sub', self.origin, topOrigin].join(' '));
  start();
  addEventListener('pagehide', (e) => { if (e.isTrusted) handler.postMessage('end ' + frame); });
  addEventListener('pageshow', (e) => { if (e.isTrusted && e.persisted) start(); });
})())";

// An origin is at most a scheme and a host name's 253 bytes with a port; more is no report.
constexpr size_t kLongestReport = 1024;

std::vector<std::string_view> Words(std::string_view text) {
    std::vector<std::string_view> words;
    for (size_t at = 0; at <= text.size();) {
        const size_t end = std::min(text.find(' ', at), text.size());
        words.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return words;
}

void OnReport(WebKitUserContentManager*, JSCValue* value, gpointer data) {
    auto* census = static_cast<FrameCensus*>(data);
    if (!jsc_value_is_string(value))
        return;
    char* text = jsc_value_to_string(value);
    const std::string report = text != nullptr ? text : "";
    g_free(text);
    if (report.size() > kLongestReport)
        return;
    const auto words = Words(report);
    if (words.size() == 5 && words[0] == "start" && (words[2] == "top" || words[2] == "sub")) {
        census->Started(FrameReport{std::string(words[1]), words[2] == "top", std::string(words[3]),
                                    std::string(words[4])});
    } else if (words.size() == 2 && words[0] == "end") {
        census->Ended(words[1]);
    }
}

}  // namespace

FrameReports::FrameReports(WebKitUserContentManager* content, FrameCensus& census)
    : content_(WEBKIT_USER_CONTENT_MANAGER(g_object_ref(content))), census_(census) {
    // Connected before the name is registered, so that no report can come unheard.
    g_signal_connect(content_, "script-message-received::exhibraFrames", G_CALLBACK(OnReport),
                     &census_);
    webkit_user_content_manager_register_script_message_handler(content_, kHandler, kWorld);
    WebKitUserScript* script = webkit_user_script_new_for_world(
        kScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
        kWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_, script);
    webkit_user_script_unref(script);
}

FrameReports::~FrameReports() {
    g_signal_handlers_disconnect_by_data(content_, &census_);
    g_object_unref(content_);
}

}  // namespace exhibra::platform::desktop

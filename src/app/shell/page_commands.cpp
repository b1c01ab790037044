/*
 * Runs the command named in a URL. RunPageCommand looks the name up in kCommands, whose rows point
 * either at Call, which forwards straight to an AppDelegate method, or at a function here that
 * reads parameters first. Effects land on the delegate, the data store or the session values in
 * AppGlobals. Exceptions pass through RunPageCommand, so its callers must catch them.
 */
#include "app/shell/page_commands.h"

#include <array>
#include <memory>
#include <string>
#include <utility>

#include "app/app_delegate.h"
#include "app/app_globals.h"
#include "app/shell/url_helper.h"
#include "app/shell/web_view_controller.h"
#include "app/texts.h"
#include "core/log.h"
#include "core/numbers.h"
#include "platform/application.h"
#include "platform/host.h"

namespace exhibra::app {
namespace {

using Parameters = QueryCollection;

// Throws instead of returning null, so the commands can use the result directly and one that needs
// the delegate stops at that point.
AppDelegate& Delegate() {
    const auto delegate = AppDelegate::Current();
    if (!delegate)
        throw PageCommandError("no application delegate");
    return *delegate;
}

std::string TextOrEmpty(const Parameters& parameters, std::string_view key) {
    return parameters.Get(key).value_or("");
}

// The pages put the path into the query as it is to be appended; the query parser has already
// decoded it once.
std::string ConvertAppPath(std::string path) {
    return path;
}

// A missing id, one that is no 32-bit integer, and -1 all end quietly without an upload; 0 is
// passed on.
void UploadPhoto(const Parameters& parameters) {
    const auto text = parameters.Get(texts::PhotoIdParam);
    const auto id = text ? core::ParseInt32(*text) : std::nullopt;
    if (!id || *id == -1)
        return;
    Delegate().UploadPhoto(*id);
}

void ShowLocalPage(const Parameters& parameters) {
    const int32_t key = IntegerOrZero(parameters, texts::FileKeyParam);
    const int32_t sub_key = IntegerOrZero(parameters, texts::FileSubKeyParam);
    Delegate().ShowLocalPage(key, sub_key);
}

// The delegate is asked first, so without one the exception leaves the flag unset. The flag waits
// for OnPageCheckResult in the navigation delegate, which begins the session after a check that
// passes.
void RequestNewSession(const Parameters&) {
    core::Log(texts::LogCommandName, texts::RequestNewSessionCommand);
    Delegate().HideMainView();
    AppGlobals::SetSessionStartPending(true);
}

void ResetSession(const Parameters&) {
    core::Log(texts::LogCommandName, texts::ResetSessionCommand);
    Delegate().ResetSession();
}

void SyncFileGroup(const Parameters& parameters) {
    const int32_t key = IntegerOrZero(parameters, texts::GroupKeyParam);
    const int32_t sub_key = IntegerOrZero(parameters, texts::GroupSubKeyParam);
    core::Log(texts::LogSyncFileGroup, key, sub_key);
    // Without a store the request is logged and dropped.
    if (const auto store = AppGlobals::Store())
        store->BeginSyncFileGroup(key, sub_key);
}

// The check asks about the scheme and separator alone, without the path. If no application answers
// to it, the fallback is shown and neither the timer nor the launch follows. Otherwise scheme
// "maps" and path "item/5" open "maps", the separator and "item/5" joined together.
void OpenApp(const Parameters& parameters) {
    const std::string scheme = TextOrEmpty(parameters, texts::AppSchemeParam);
    if (scheme.empty())
        return;
    core::Log(texts::LogOpenApp);
    const std::string target = scheme + std::string(texts::SchemeSeparator);
    platform::Application& application = platform::CurrentHost().App();
    if (!application.CanOpenUrl(target)) {
        Delegate().ShowOpenAppFallback(scheme);
        return;
    }
    Delegate().StartAppLaunchTimer();
    const std::string path = ConvertAppPath(TextOrEmpty(parameters, texts::AppPathParam));
    application.OpenUrl(path.empty() ? target : target + path);
}

// The update check is a blocking service request: it runs as background work, and only the
// update screen comes back to the main thread.
void CheckForUpdateLater(std::shared_ptr<data::DataStore> store, std::string value) {
    // The captures are filled before the work is posted, so the identifier and version are read on
    // the calling thread, and the shared pointer keeps the store alive until the check ends.
    platform::CurrentHost().PostBackground([store = std::move(store), value = std::move(value),
                                            identifier = AppGlobals::AppIdentifier(),
                                            version = AppGlobals::AppVersion()] {
        std::string url;
        if (!store->CheckForUpdate(value, identifier, version, url))
            return;
        platform::PostToMain([url = std::move(url)] {
            // Looked up afresh on the main thread, because the delegate may have gone while the
            // request ran.
            if (const auto delegate = AppDelegate::Current())
                delegate->ShowUpdateScreen(url);
        });
    });
}

// Three cases: the clearing value empties the stored id without touching the store, a missing or
// empty value changes nothing, and any other value is stored and then starts a refresh and an
// update check.
void SetSessionId(const Parameters& parameters) {
    std::string value = TextOrEmpty(parameters, texts::SessionValueParam);
    if (value == texts::ClearSessionValue) {
        AppGlobals::SetSessionId("");
        return;
    }
    if (value.empty())
        return;
    core::Log(texts::LogSessionValueSet);
    AppGlobals::SetSessionId(value);
    if (const auto store = AppGlobals::Store()) {
        store->BeginRefresh(value);
        // The value is moved only here, after its last other use.
        CheckForUpdateLater(store, std::move(value));
    }
}

// Taking the method as a template argument makes each instantiation a plain function of the type
// CommandRow holds, so the table can be constexpr.
template <void (AppDelegate::*Target)()>
void Call(const Parameters&) {
    (Delegate().*Target)();
}

void Nothing(const Parameters&) {}

struct CommandRow {
    std::string_view name;
    void (*run)(const Parameters& parameters);
};

// The size must match the rows: with too few rows the rest would be filled with null functions. A
// new command goes before the idle row, whose last place RunPageCommand relies on.
constexpr std::array<CommandRow, 15> kCommands{{
    {texts::ScanPdf417Command, &Call<&AppDelegate::ScanPdf417>},
    {texts::ScanQrCodeCommand, &Call<&AppDelegate::ScanQrCode>},
    {texts::ScanCode39Command, &Call<&AppDelegate::ScanCode39>},
    {texts::ScanCode39AltCommand, &Call<&AppDelegate::ScanCode39Alt>},
    {texts::SavePhotoCommand, &Call<&AppDelegate::SavePhoto>},
    {texts::UploadPhotoCommand, &UploadPhoto},
    {texts::ShowLocalPageCommand, &ShowLocalPage},
    {texts::ClearCookiesCommand, &Call<&AppDelegate::ClearCookies>},
    {texts::AuthStepCommand, &Call<&AppDelegate::AuthStep>},
    {texts::RequestNewSessionCommand, &RequestNewSession},
    {texts::ResetSessionCommand, &ResetSession},
    {texts::SyncFileGroupCommand, &SyncFileGroup},
    {texts::OpenAppCommand, &OpenApp},
    {texts::SetSessionIdCommand, &SetSessionId},
    // Last, so that the delegate's policy can leave it out.
    {texts::IdleCommand, &Nothing},
}};

}  // namespace

void RunPageCommand(std::string_view url, IdleCommandUse idle) {
    const ParsedCommand parsed = UrlHelper::ParseCommand(url);
    const Parameters parameters = UrlHelper::CommandParameters(url);
    if (!parsed.command || parsed.command->empty())
        return;
    // With idle refused, the search covers 14 of the 15 rows and the idle name counts as unknown.
    const size_t known = idle == IdleCommandUse::Accepted ? kCommands.size() : kCommands.size() - 1;
    for (size_t i = 0; i < known; ++i) {
        // Names must match exactly, including case.
        if (kCommands[i].name == *parsed.command) {
            kCommands[i].run(parameters);
            return;
        }
    }
}

// Searches the whole table, idle row included, and swallows failures itself, so a caller cannot
// tell whether the command ran.
void WebViewController::ExecuteCommandUrl(const std::string& url) {
    try {
        RunPageCommand(url, IdleCommandUse::Accepted);
    } catch (...) {
        // Nothing calls this with a decision to give; a failed command just ends.
    }
}

}  // namespace exhibra::app

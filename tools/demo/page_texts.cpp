#include "page_texts.h"

#include <nlohmann/json.hpp>

#include <string_view>
#include <utility>
#include <vector>

#include "app/texts.h"
#include "service/texts.h"

namespace exhibra::demo {
namespace {

using Entry = std::pair<std::string_view, std::string_view>;

// The JavaScript name is the C++ name (the service's without its k), so the pages and the
// headers cannot drift apart.
#define EXHIBRA_APP_TEXT(name) Entry(#name, app::texts::name)
#define EXHIBRA_SERVICE_TEXT(name) Entry(std::string_view(#name).substr(1), service::texts::name)

std::vector<Entry> Texts() {
    return {
        // What the native side appends to the pages it loads and the routes it sends them to.
        EXHIBRA_APP_TEXT(QueryMarkText),
        EXHIBRA_APP_TEXT(FlagJoinWithQuery),
        EXHIBRA_APP_TEXT(FlagJoinNewQuery),
        EXHIBRA_APP_TEXT(TrueText),
        EXHIBRA_APP_TEXT(FalseText),
        EXHIBRA_APP_TEXT(DeepLinkRoute),
        EXHIBRA_APP_TEXT(DeepLinkJoin),
        EXHIBRA_APP_TEXT(DeepLinkKey1),
        EXHIBRA_APP_TEXT(DeepLinkKey2),
        EXHIBRA_APP_TEXT(DeepLinkKey3),
        EXHIBRA_APP_TEXT(MirroringRoute),
        EXHIBRA_APP_TEXT(ContinueMirroringMarker),
        // The scripts it runs in them.
        EXHIBRA_APP_TEXT(OnlineScript),
        EXHIBRA_APP_TEXT(OfflineScript),
        EXHIBRA_APP_TEXT(ScriptHandlerName),
        // Local commands and the panels' titles.
        EXHIBRA_APP_TEXT(LocalCommandScheme),
        EXHIBRA_APP_TEXT(LocalCommandMarker),
        EXHIBRA_APP_TEXT(LocalPageCommand),
        EXHIBRA_APP_TEXT(LocalCloseCommand),
        EXHIBRA_APP_TEXT(FileKeyParam),
        EXHIBRA_APP_TEXT(FileSubKeyParam),
        // The page commands the local pages' links use.
        EXHIBRA_APP_TEXT(CommandMarker),
        EXHIBRA_APP_TEXT(CommandParam),
        EXHIBRA_APP_TEXT(ShowLocalPageCommand),
        EXHIBRA_APP_TEXT(SetSessionIdCommand),
        EXHIBRA_APP_TEXT(SessionValueParam),
        EXHIBRA_APP_TEXT(SyncFileGroupCommand),
        EXHIBRA_APP_TEXT(GroupKeyParam),
        EXHIBRA_APP_TEXT(GroupSubKeyParam),
        // The scan commands and the routes that bring the codes back.
        EXHIBRA_APP_TEXT(ScanPdf417Command),
        EXHIBRA_APP_TEXT(ScanQrCodeCommand),
        EXHIBRA_APP_TEXT(ScanCode39Command),
        EXHIBRA_APP_TEXT(ScanCode39AltCommand),
        EXHIBRA_APP_TEXT(Pdf417Route),
        EXHIBRA_APP_TEXT(QrCodeRoute),
        EXHIBRA_APP_TEXT(Code39Route),
        EXHIBRA_APP_TEXT(Code39AltRoute),
        // The session cycle's commands.
        EXHIBRA_APP_TEXT(AuthStepCommand),
        EXHIBRA_APP_TEXT(RequestNewSessionCommand),
        EXHIBRA_APP_TEXT(ResetSessionCommand),
        EXHIBRA_APP_TEXT(AlertPanelTitle),
        EXHIBRA_APP_TEXT(ConfirmPanelTitle),
        // Page commands: the marker, keys and names the pages navigate with.
        EXHIBRA_APP_TEXT(CommandMarker),
        EXHIBRA_APP_TEXT(CommandParam),
        EXHIBRA_APP_TEXT(ArgumentParam),
        EXHIBRA_APP_TEXT(ScanPdf417Command),
        EXHIBRA_APP_TEXT(ScanQrCodeCommand),
        EXHIBRA_APP_TEXT(ScanCode39Command),
        EXHIBRA_APP_TEXT(ScanCode39AltCommand),
        EXHIBRA_APP_TEXT(SavePhotoCommand),
        EXHIBRA_APP_TEXT(UploadPhotoCommand),
        EXHIBRA_APP_TEXT(ShowLocalPageCommand),
        EXHIBRA_APP_TEXT(ClearCookiesCommand),
        EXHIBRA_APP_TEXT(AuthStepCommand),
        EXHIBRA_APP_TEXT(RequestNewSessionCommand),
        EXHIBRA_APP_TEXT(ResetSessionCommand),
        EXHIBRA_APP_TEXT(SyncFileGroupCommand),
        EXHIBRA_APP_TEXT(OpenAppCommand),
        EXHIBRA_APP_TEXT(SetSessionIdCommand),
        EXHIBRA_APP_TEXT(PhotoIdParam),
        EXHIBRA_APP_TEXT(FileKeyParam),
        EXHIBRA_APP_TEXT(FileSubKeyParam),
        EXHIBRA_APP_TEXT(GroupKeyParam),
        EXHIBRA_APP_TEXT(GroupSubKeyParam),
        EXHIBRA_APP_TEXT(AppSchemeParam),
        EXHIBRA_APP_TEXT(AppPathParam),
        EXHIBRA_APP_TEXT(SessionValueParam),
        EXHIBRA_APP_TEXT(ClearSessionValue),
        EXHIBRA_APP_TEXT(PassThroughScheme),
        EXHIBRA_APP_TEXT(ContinueMirroringMarker),
        EXHIBRA_APP_TEXT(PageCheckResetMarker),
        // The routes the native side answers with, and the marked-page texts.
        EXHIBRA_APP_TEXT(Pdf417Route),
        EXHIBRA_APP_TEXT(QrCodeRoute),
        EXHIBRA_APP_TEXT(Code39Route),
        EXHIBRA_APP_TEXT(Code39AltRoute),
        EXHIBRA_APP_TEXT(AppFallbackRoute),
        EXHIBRA_APP_TEXT(UploadDoneRoute),
        EXHIBRA_APP_TEXT(MirroringRoute),
        EXHIBRA_APP_TEXT(SpareRoute),
        EXHIBRA_APP_TEXT(SpareRoute2),
        EXHIBRA_APP_TEXT(MarkedPageText1),
        EXHIBRA_APP_TEXT(MarkedPageText2),
        // The service the pages share with the native side.
        EXHIBRA_SERVICE_TEXT(kRequestHeaderName),
        EXHIBRA_SERVICE_TEXT(kFirstResourcePath),
        EXHIBRA_SERVICE_TEXT(kPostValuePath),
    };
}

#undef EXHIBRA_APP_TEXT
#undef EXHIBRA_SERVICE_TEXT

}  // namespace

// Lists of texts, by the same naming rule.
static std::vector<std::pair<std::string_view, std::vector<std::string_view>>> TextLists() {
    const auto& markers = app::texts::ExternalLinkMarkers;
    return {{"ExternalLinkMarkers", {markers.begin(), markers.end()}}};
}

std::string PageTextsScript() {
    nlohmann::ordered_json texts = nlohmann::ordered_json::object();
    for (const auto& [name, value] : Texts())
        texts[std::string(name)] = std::string(value);
    for (const auto& [name, values] : TextLists()) {
        auto& list = texts[std::string(name)] = nlohmann::ordered_json::array();
        for (const auto value : values)
            list.push_back(std::string(value));
    }
    return "// Generated by the demo service from the native headers.\n"
           "window.ExhibraTexts = Object.freeze(" +
           texts.dump(2) + ");\n";
}

}  // namespace exhibra::demo

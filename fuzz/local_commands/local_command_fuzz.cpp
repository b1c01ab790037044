// Fuzzes local-command URLs: the parser, the integer parameters, the handler on a headless web
// view, and the legacy view's start-load decision.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/query_collection.h"
#include "app/shell/local_command.h"
#include "app/shell/web_view_controller.h"
#include "app/texts.h"
#include "core/log.h"
#include "platform/headless/headless_host.h"
#include "platform/paths.h"

namespace {

using namespace exhibra;
namespace texts = app::texts;

struct World {
    World() {
        core::SetLogSink([](std::string_view) {});
        platform::SetDocumentsFolder(std::filesystem::temp_directory_path() /
                                     "exhibra-fuzz-local-commands");
        host = std::make_unique<platform::headless::HeadlessHost>();
        controller = std::make_shared<app::WebViewController>("http://127.0.0.1/", false, false,
                                                              false, false);
    }
    std::unique_ptr<platform::headless::HeadlessHost> host;
    std::shared_ptr<app::WebViewController> controller;
};

void Check(bool holds) {
    if (!holds)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World world;
    const std::string url(reinterpret_cast<const char*>(data), size);

    const auto command = app::ParseLocalCommand(url);
    Check(!command || url.find(texts::LocalCommandMarker) != std::string::npos);
    Check(!command || command->Name.find('?') == std::string::npos);
    if (command) {
        for (const auto key : {texts::FileKeyParam, texts::FileSubKeyParam}) {
            try {
                app::IntegerOrZero(command->Parameters, key);
            } catch (const std::invalid_argument&) {
                // The one failure a parameter may raise.
            }
        }
    }

    // The handler swallows every failure and does one thing at most: a page, a close, nothing.
    // Views of their own each time: they keep what they loaded.
    const platform::Rect frame{0, 20, 414, 876};
    auto view = std::make_shared<platform::headless::HeadlessWebView>(frame);
    app::WebViewController::HandleLocalCommand(*view, url);
    Check(view->Loads().size() <= 1);
    Check(!view->Hidden() || view->Loads().empty());

    // In a legacy view only other schemes load; a close acts on the controller's newest view.
    world.controller->LegacyWebView =
        std::make_shared<platform::headless::HeadlessLegacyWebView>(frame);
    const bool load = world.controller->ShouldStartLegacyLoad(*world.controller->LegacyWebView, url,
                                                              platform::NavigationType::Other);
    Check(load == !app::HasLocalCommandScheme(url));
    return 0;
}

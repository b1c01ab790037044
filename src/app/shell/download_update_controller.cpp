/*
 * Builds a screen with three centred labels and one button that opens the update URL. ViewDidLoad
 * calls BuildLayout, which computes the frames once from the application frame, and a tap reaches
 * OpenUpdateUrl through a weak pointer.
 */
#include "app/shell/download_update_controller.h"

#include <memory>
#include <utility>

#include "app/shell/colours.h"
#include "app/texts.h"
#include "platform/host.h"
#include "platform/view.h"

namespace exhibra::app {
namespace {

// Flexible width and height.
constexpr uint32_t kFlexibleSize = 18;

std::shared_ptr<platform::Label> MakeLabel(platform::Rect frame, std::string_view text,
                                           double font_size) {
    auto label = std::make_shared<platform::Label>(frame);
    label->SetText(std::string(text));
    label->SetFontSize(font_size);
    label->SetTextColor(UpdateTextColor);
    label->SetAlignment(platform::TextAlignment::Center);
    return label;
}

}  // namespace

DownloadUpdateController::DownloadUpdateController(std::string update_url)
    : update_url_(std::move(update_url)) {}

void DownloadUpdateController::ViewDidLoad() {
    ViewController::ViewDidLoad();
    BuildLayout();
}

void DownloadUpdateController::BuildLayout() {
    // Labels and button are sized from this frame, while the background takes the view's own
    // bounds. Only the background and the root view get a resizing mask here.
    const platform::Rect frame = platform::CurrentHost().App().ApplicationFrame();
    const double width = frame.width;
    const double height = frame.height;
    const auto view = GetView();

    auto background = std::make_shared<platform::View>(view->Bounds());
    background->SetBackgroundColor(ScreenColor);
    background->SetAutoresizingMask(kFlexibleSize);
    // Added first so that it lies behind the labels and the button.
    view->AddSubview(background);

    view->SetAutoresizingMask(kFlexibleSize);
    view->SetBackgroundColor(ScreenColor);

    view->AddSubview(MakeLabel({0, 50, width, 60}, texts::UpdateTitleText, 24));
    view->AddSubview(MakeLabel({0, height / 2 - 70, width, 60}, texts::UpdateMessageText, 20));

    // The button takes a quarter of the width and is centred, since 0.375 + 0.25 + 0.375 = 1: a
    // width of 800 gives x = 300 and width 200. Its top edge is at half the height, 10 below the
    // message label.
    auto button = std::make_shared<platform::Button>(
        platform::Rect{width * 0.375, height / 2, width * 0.25, 50});
    button->SetTitle(std::string(texts::UpdateButtonText));
    button->SetFontSize(24);
    button->SetTitleColor(ScreenColor);
    button->SetBackgroundColor(UpdateButtonColor);
    // The view holds the button and the button holds this handler, so a strong pointer would keep
    // the screen alive through its own view.
    std::weak_ptr<platform::ViewController> weak = weak_from_this();
    button->SetTouchUpInside([weak] {
        if (const auto self = std::static_pointer_cast<DownloadUpdateController>(weak.lock()))
            self->OpenUpdateUrl();
    });
    view->AddSubview(button);

    view->AddSubview(MakeLabel({0, height - 70, width, 60}, texts::UpdateFooterText, 20));
}

void DownloadUpdateController::OpenUpdateUrl() {
    auto& app = platform::CurrentHost().App();
    if (app.CanOpenUrl(update_url_))
        app.OpenUrl(update_url_);
}

}  // namespace exhibra::app

// The delegate's answer when the page asks for an application that nothing opens.
#include "app/app_delegate.h"
#include "app/shell/web_view_controller.h"

namespace exhibra::app {

void AppDelegate::ShowOpenAppFallback(const std::optional<std::string>& scheme) {
    if (Window)
        Window->SetRootViewController(MainController);
    if (MainController && scheme)
        MainController->NavigateToAppFallback(scheme);
}

}  // namespace exhibra::app

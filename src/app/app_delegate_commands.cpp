// The delegate's answer when the page asks for an application that nothing opens.
#include "app/app_delegate.h"
#include "app/shell/web_view_controller.h"

namespace exhibra::app {

void AppDelegate::ShowOpenAppFallback(const std::string& scheme) {
    const std::shared_ptr<WebViewController> root = MainController;
    if (root)
        root->NavigateToAppFallback(scheme);
}

}  // namespace exhibra::app

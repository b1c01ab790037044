// The delegate's page-command target for local pages.
#include "app/app_delegate.h"
#include "app/shell/web_view_controller.h"

namespace exhibra::app {

void AppDelegate::ShowLocalPage(int32_t file_key, int32_t file_sub_key) {
    if (MainController)
        MainController->ShowLocalPage(file_key, file_sub_key);
}

}  // namespace exhibra::app

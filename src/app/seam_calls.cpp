// Placeholders for the delegate's operations that are built separately (the page-command
// targets): each calls its seam when one is set.
// Each group goes away when its operations are built in a file of their own.
#include <utility>

#include "app/app_delegate.h"
#include "app/seams.h"

namespace exhibra::app {
namespace {

template <typename Step, typename... Args>
void Call(const Step& step, AppDelegate& delegate, Args&&... args) {
    if (step)
        step(delegate, std::forward<Args>(args)...);
}

}  // namespace

// ---- photos

void AppDelegate::SavePhoto() {
    Call(Seams().SavePhoto, *this);
}
void AppDelegate::UploadPhoto(int32_t photo_id) {
    Call(Seams().UploadPhoto, *this, photo_id);
}

}  // namespace exhibra::app

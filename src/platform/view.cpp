#include "platform/view.h"

#include <algorithm>

#include "platform/host.h"

namespace exhibra::platform {

View::View(Rect frame) : frame_(frame) {}

View::~View() = default;

void View::Changed(ViewChange change) {
    if (Host* host = CurrentHostOrNull())
        host->OnViewChanged(*this, change);
}

void View::SetFrame(Rect frame) {
    frame_ = frame;
    Changed(ViewChange::Frame);
}

void View::SetAutoresizingMask(uint32_t mask) {
    autoresizing_mask_ = mask;
    Changed(ViewChange::Frame);
}

void View::SetBackgroundColor(std::optional<Color> color) {
    background_color_ = color;
    Changed(ViewChange::Appearance);
}

void View::SetHidden(bool hidden) {
    hidden_ = hidden;
    Changed(ViewChange::Appearance);
}

void View::SetAlpha(double alpha) {
    alpha_ = std::clamp(alpha, 0.0, 1.0);
    Changed(ViewChange::Appearance);
}

void View::SetTransform(Transform transform) {
    transform_ = transform;
    Changed(ViewChange::Appearance);
}

void View::SetOpaque(bool opaque) {
    opaque_ = opaque;
    Changed(ViewChange::Appearance);
}

void View::SetMultipleTouchEnabled(bool enabled) {
    multiple_touch_ = enabled;
    Changed(ViewChange::Appearance);
}

void View::AddSubview(std::shared_ptr<View> view) {
    InsertSubviewBelow(std::move(view), nullptr);
}

void View::InsertSubviewBelow(std::shared_ptr<View> view, const std::shared_ptr<View>& sibling) {
    if (view == nullptr || view.get() == this)
        return;
    // Hold it: removing it from its old superview may drop the last other reference.
    std::shared_ptr<View> keep = view;
    if (view->Superview() != nullptr)
        view->RemoveFromSuperview();
    auto at = sibling == nullptr ? subviews_.end()
                                 : std::find(subviews_.begin(), subviews_.end(), sibling);
    subviews_.insert(at, view);
    view->superview_ = weak_from_this();
    Changed(ViewChange::Subviews);
}

void View::RemoveFromSuperview() {
    std::shared_ptr<View> parent = superview_.lock();
    superview_.reset();
    if (parent == nullptr)
        return;
    auto& list = parent->subviews_;
    list.erase(std::remove_if(list.begin(), list.end(),
                              [this](const std::shared_ptr<View>& v) { return v.get() == this; }),
               list.end());
    parent->Changed(ViewChange::Subviews);
}

void View::EndEditing(bool force) {
    for (const auto& child : std::vector(subviews_))
        child->EndEditing(force);
}

ImageView::ImageView(std::shared_ptr<const Image> image, Rect frame)
    : View(frame), image_(std::move(image)) {}

void ImageView::SetImage(std::shared_ptr<const Image> image) {
    image_ = std::move(image);
    Changed(ViewChange::Content);
}

Label::Label(Rect frame) : View(frame) {}

void Label::SetText(std::string text) {
    text_ = std::move(text);
    Changed(ViewChange::Content);
}

void Label::SetFontSize(double size) {
    font_size_ = size;
    Changed(ViewChange::Content);
}

void Label::SetTextColor(std::optional<Color> color) {
    text_color_ = color;
    Changed(ViewChange::Content);
}

void Label::SetAlignment(TextAlignment alignment) {
    alignment_ = alignment;
    Changed(ViewChange::Content);
}

Button::Button(Rect frame) : View(frame) {}

void Button::SetTitle(std::string title) {
    title_ = std::move(title);
    Changed(ViewChange::Content);
}

void Button::SetTitleColor(std::optional<Color> color) {
    title_color_ = color;
    Changed(ViewChange::Content);
}

void Button::SetFontSize(double size) {
    font_size_ = size;
    Changed(ViewChange::Content);
}

void Button::Tap() {
    if (Hidden())
        return;
    // A copy: the handler may replace itself.
    if (auto handler = touch_up_inside_)
        handler();
}

ActivityIndicatorView::ActivityIndicatorView()
    : View(Rect{0, 0, kLargeSize.width, kLargeSize.height}) {}

void ActivityIndicatorView::StartAnimating() {
    animating_ = true;
    Changed(ViewChange::Content);
}

void ActivityIndicatorView::StopAnimating() {
    animating_ = false;
    Changed(ViewChange::Content);
}

}  // namespace exhibra::platform

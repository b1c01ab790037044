/*
 * Keeps a tree of views as plain data and tells the current host, when there is one, what changed.
 * Setters store the new value before they call Changed, so a host that reads the view back finds
 * the new state. A new size travels down the tree: SetFrame resizes the children by their masks,
 * each child's own SetFrame repeats this a level lower, and LayoutSubviews runs on the way back
 * up. Without a host the data changes just the same.
 */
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
    // Saved before the frame is overwritten, since the masks need the old extent to work out the
    // margins.
    const Size old_size{frame_.width, frame_.height};
    frame_ = frame;
    Changed(ViewChange::Frame);
    // A pure move stops here: the children keep their frames and no layout runs.
    if (old_size.width == frame.width && old_size.height == frame.height)
        return;
    ResizeSubviews(old_size);
    LayoutSubviews();
}

namespace {

// One axis of a subview under its mask: the size change is shared among the flexible parts
// (leading margin, length, trailing margin) in proportion to their sizes, or evenly when they
// are all zero.
void ResizeAxis(double& origin, double& length, double old_extent, double new_extent,
                bool flexible_lead, bool flexible_length, bool flexible_trail) {
    // Example: extent 100 to 140, origin 20, length 60, so the trailing margin is 20. With length
    // and trailing margin flexible, total is 80 and the length takes 40 * 60 / 80 = 30: it becomes
    // 90, the origin stays 20 and the margin ends at 30.
    const double delta = new_extent - old_extent;
    if (delta == 0 || !(flexible_lead || flexible_length || flexible_trail))
        return;
    const double lead = origin;
    const double trail = old_extent - origin - length;
    double total =
        (flexible_lead ? lead : 0) + (flexible_length ? length : 0) + (flexible_trail ? trail : 0);
    const int parts = int{flexible_lead} + int{flexible_length} + int{flexible_trail};
    const auto share = [&](bool flexible, double part) {
        if (!flexible)
            return 0.0;
        // The even split also covers a negative total, as when the subview reaches past the far
        // edge. parts is at least 1 here because of the early return above.
        return total > 0 ? delta * part / total : delta / parts;
    };
    const double lead_share = share(flexible_lead, lead);
    const double length_share = share(flexible_length, length);
    origin += lead_share;
    // A fixed margin can leave less than nothing: origin 90 and length 10 in 100, shrunk to 50
    // with just the length flexible, would give -40. The trailing margin's share is not stored; it
    // is whatever remains.
    length = std::max(0.0, length + length_share);
}

}  // namespace

void View::ResizeSubviews(Size old_size) {
    using namespace autoresizing;
    // Walks a copy, because SetFrame calls the host and LayoutSubviews overrides, which may add or
    // remove subviews.
    for (const auto& child : std::vector(subviews_)) {
        const uint32_t mask = child->AutoresizingMask();
        if (mask == kNone)
            continue;
        Rect frame = child->Frame();
        ResizeAxis(frame.x, frame.width, old_size.width, frame_.width,
                   (mask & kFlexibleLeftMargin) != 0, (mask & kFlexibleWidth) != 0,
                   (mask & kFlexibleRightMargin) != 0);
        ResizeAxis(frame.y, frame.height, old_size.height, frame_.height,
                   (mask & kFlexibleTopMargin) != 0, (mask & kFlexibleHeight) != 0,
                   (mask & kFlexibleBottomMargin) != 0);
        child->SetFrame(frame);
    }
}

// Runs the changes before it returns, each setter sending its usual notice; name, duration and
// curve are not used here. An empty function is skipped, as calling one would throw.
void AnimateViews(const std::string& /*name*/, double /*duration_seconds*/,
                  AnimationCurve /*curve*/, const std::function<void()>& changes) {
    if (changes)
        changes();
}

// Resizes nothing by itself: the mask counts from the superview's next change of size.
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
    // Out-of-range values are pulled in: 1.5 is kept as 1, -0.2 as 0.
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
    // Must come before the search below: the view may already be in this same list, and erasing it
    // would invalidate the iterator. A move thus sends two Subviews notices, first from the old
    // superview, then from this one.
    if (view->Superview() != nullptr)
        view->RemoveFromSuperview();
    // The list runs from bottom to top, so inserting before the sibling puts the view below it,
    // and the end is the top.
    auto at = sibling == nullptr ? subviews_.end()
                                 : std::find(subviews_.begin(), subviews_.end(), sibling);
    subviews_.insert(at, view);
    // Needs this view to be owned by a shared_ptr already; in a constructor the link would stay
    // empty.
    view->superview_ = weak_from_this();
    Changed(ViewChange::Subviews);
}

void View::RemoveFromSuperview() {
    std::shared_ptr<View> parent = superview_.lock();
    superview_.reset();
    if (parent == nullptr)
        return;
    auto& list = parent->subviews_;
    // Erasing may drop the last reference to this view, so from here on only the local parent is
    // used, no member.
    list.erase(std::remove_if(list.begin(), list.end(),
                              [this](const std::shared_ptr<View>& v) { return v.get() == this; }),
               list.end());
    parent->Changed(ViewChange::Subviews);
}

// The base has no focus of its own to give up and just passes the call down, over a copy in case
// an override changes the tree.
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

// Does nothing when the button's own hidden flag is set or no handler was given.
void Button::Tap() {
    if (Hidden())
        return;
    // A copy: the handler may replace itself.
    if (auto handler = touch_up_inside_)
        handler();
}

ActivityIndicatorView::ActivityIndicatorView()
    : View(Rect{0, 0, kLargeSize.width, kLargeSize.height}) {}

// Only the flag changes, not the hidden state; any motion is up to the host that gets the notice.
void ActivityIndicatorView::StartAnimating() {
    animating_ = true;
    Changed(ViewChange::Content);
}

void ActivityIndicatorView::StopAnimating() {
    animating_ = false;
    Changed(ViewChange::Content);
}

}  // namespace exhibra::platform

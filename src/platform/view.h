// Views as plain data with children: frame, autoresizing mask, colour, hidden flag, alpha.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/geometry.h"
#include "platform/object.h"

namespace exhibra::platform {

// What changed on a view; backends that draw real widgets follow these.
enum class ViewChange { Frame, Appearance, Subviews, Content };

// Views are created with std::make_shared on the main thread and live in a tree; a superview
// holds its subviews, a subview refers back weakly.
class View : public Object, public std::enable_shared_from_this<View> {
  public:
    explicit View(Rect frame = {});
    ~View() override;

    Rect Frame() const { return frame_; }
    // A new size resizes the subviews by their autoresizing masks, then runs LayoutSubviews.
    void SetFrame(Rect frame);
    Rect Bounds() const { return frame_.Bounds(); }
    uint32_t AutoresizingMask() const { return autoresizing_mask_; }
    void SetAutoresizingMask(uint32_t mask);
    std::optional<Color> BackgroundColor() const { return background_color_; }
    void SetBackgroundColor(std::optional<Color> color);
    bool Hidden() const { return hidden_; }
    void SetHidden(bool hidden);
    double Alpha() const { return alpha_; }
    void SetAlpha(double alpha);
    Transform GetTransform() const { return transform_; }
    void SetTransform(Transform transform);
    bool Opaque() const { return opaque_; }
    void SetOpaque(bool opaque);
    bool MultipleTouchEnabled() const { return multiple_touch_; }
    void SetMultipleTouchEnabled(bool enabled);

    const std::vector<std::shared_ptr<View>>& Subviews() const { return subviews_; }
    std::shared_ptr<View> Superview() const { return superview_.lock(); }
    // Adding a view that has a superview moves it.
    void AddSubview(std::shared_ptr<View> view);
    // Below `sibling` when it is a subview of this view, else at the top.
    void InsertSubviewBelow(std::shared_ptr<View> view, const std::shared_ptr<View>& sibling);
    void RemoveFromSuperview();
    // Resigns keyboard focus in this view's tree; the shell passes force = true.
    virtual void EndEditing(bool force);

    // A short kind name for logs and test dumps ("View", "WebView", ...).
    virtual std::string KindName() const { return "View"; }

    // Lays the subviews out for the current bounds; runs after every change of size, once the
    // masks have been applied. The base does nothing.
    virtual void LayoutSubviews() {}

  protected:
    // Tells the current host (if any) so a drawing backend can follow the tree.
    void Changed(ViewChange change);

  private:
    void ResizeSubviews(Size old_size);

    Rect frame_;
    uint32_t autoresizing_mask_ = 0;
    std::optional<Color> background_color_;
    bool hidden_ = false;
    double alpha_ = 1;
    Transform transform_;
    bool opaque_ = true;
    bool multiple_touch_ = false;
    std::vector<std::shared_ptr<View>> subviews_;
    std::weak_ptr<View> superview_;
};

// An image: RGBA pixels, row by row, four bytes a pixel. Also the value the picker returns.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
    // How the stored pixels turn upright, as a camera's EXIF orientation (1: as stored, 6: turn
    // a quarter clockwise, ...). Redrawing and encoding apply it (platform/media.h).
    int orientation = 1;
    bool Empty() const { return width <= 0 || height <= 0; }
};

class ImageView : public View {
  public:
    explicit ImageView(std::shared_ptr<const Image> image = nullptr, Rect frame = {});
    std::shared_ptr<const Image> GetImage() const { return image_; }
    void SetImage(std::shared_ptr<const Image> image);
    std::string KindName() const override { return "ImageView"; }

  private:
    std::shared_ptr<const Image> image_;
};

enum class TextAlignment { Left = 0, Center = 1, Right = 2 };

class Label : public View {
  public:
    explicit Label(Rect frame = {});
    const std::string& Text() const { return text_; }
    void SetText(std::string text);
    double FontSize() const { return font_size_; }
    void SetFontSize(double size);
    std::optional<Color> TextColor() const { return text_color_; }
    void SetTextColor(std::optional<Color> color);
    TextAlignment Alignment() const { return alignment_; }
    void SetAlignment(TextAlignment alignment);
    std::string KindName() const override { return "Label"; }

  private:
    std::string text_;
    double font_size_ = 17;
    std::optional<Color> text_color_;
    TextAlignment alignment_ = TextAlignment::Left;
};

// A push button with a title for the normal state and a touch-up-inside event.
class Button : public View {
  public:
    explicit Button(Rect frame = {});
    const std::string& Title() const { return title_; }
    void SetTitle(std::string title);
    std::optional<Color> TitleColor() const { return title_color_; }
    void SetTitleColor(std::optional<Color> color);
    double FontSize() const { return font_size_; }
    void SetFontSize(double size);
    void SetTouchUpInside(std::function<void()> handler) { touch_up_inside_ = std::move(handler); }
    // The user tapped it (backends and tests call this on the main thread).
    void Tap();
    std::string KindName() const override { return "Button"; }

  private:
    std::string title_;
    std::optional<Color> title_color_;
    double font_size_ = 17;
    std::function<void()> touch_up_inside_;
};

enum class AnimationCurve { EaseInOut = 0, EaseIn = 1, EaseOut = 2, Linear = 3 };

// A named block of view changes with its duration and curve. Views take the new values at once
// (what the shell reads never waits for an animation); a drawing backend may animate them.
void AnimateViews(const std::string& name, double duration_seconds, AnimationCurve curve,
                  const std::function<void()>& changes);

class ActivityIndicatorView : public View {
  public:
    // The large white style; the indicator keeps its own size.
    static constexpr Size kLargeSize{37, 37};
    ActivityIndicatorView();
    bool IsAnimating() const { return animating_; }
    void StartAnimating();
    void StopAnimating();
    std::string KindName() const override { return "ActivityIndicatorView"; }

  private:
    bool animating_ = false;
};

}  // namespace exhibra::platform

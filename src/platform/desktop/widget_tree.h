// Mirrors the platform's view tree into GTK widgets: each view a fixed-layout box placed by its
// frame, with its content widget (label, button, image, web view) inside; presented controllers
// stacked over the window's root.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/view.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkCssProvider GtkCssProvider;

namespace exhibra::platform::desktop {

class WidgetTree {
  public:
    WidgetTree();
    ~WidgetTree();
    WidgetTree(const WidgetTree&) = delete;
    WidgetTree& operator=(const WidgetTree&) = delete;

    // The box that shows `view` and its subviews; made on first use.
    GtkWidget* BoxFor(View& view);
    // Follows one change of a view that is shown (views never shown are built when needed).
    void Changed(View& view, ViewChange change);
    // Puts `layers` (bottom first) as the only children of `screen`, each at its frame.
    void SetLayers(GtkWidget* screen, const std::vector<std::shared_ptr<View>>& layers);

  private:
    struct Node;
    Node* Find(View& view);
    Node& Ensure(View& view);
    void ApplyFrame(Node& node);
    void ApplyAppearance(Node& node);
    void ApplyContent(Node& node);
    void SyncChildren(Node& node);
    void Prune();
    void UpdateCss();

    std::unordered_map<const View*, std::unique_ptr<Node>> nodes_;
    GtkCssProvider* css_ = nullptr;
    std::string css_text_;
    unsigned next_id_ = 1;
};

}  // namespace exhibra::platform::desktop

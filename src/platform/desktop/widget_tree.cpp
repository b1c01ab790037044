/*
 * Mirrors a tree of views as GTK widgets. Each view gets a node with a GtkFixed box, which holds
 * the view's content widget, if it has one, and the boxes of its subviews. Ensure builds a node on
 * first need and goes down the tree through SyncChildren; after that Changed applies one kind of
 * change at a time, and SetLayers puts the topmost boxes on the screen. Nodes are keyed by view
 * address, so a weak pointer tells a dead view from a new one at the same address. Colours and
 * font sizes go through one stylesheet joined from the nodes' rules.
 */
#include "platform/desktop/widget_tree.h"

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/desktop/desktop_web_view.h"
#include "platform/scanner.h"

namespace exhibra::platform::desktop {
namespace {

std::string CssColor(const Color& c) {
    auto channel = [](double v) {
        return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
    };
    return fmt::format("rgba({},{},{},{:.3f})", channel(c.red), channel(c.green), channel(c.blue),
                       std::clamp(c.alpha, 0.0, 1.0));
}

// What a web engine paints behind a page: the view's colour, white without one.
GdkRGBA EngineBackground(const std::optional<Color>& color) {
    if (!color)
        return GdkRGBA{1, 1, 1, 1};
    return GdkRGBA{static_cast<float>(color->red), static_cast<float>(color->green),
                   static_cast<float>(color->blue), static_cast<float>(color->alpha)};
}

// Rounds to the nearest pixel, so 10.5 becomes 11. Negative sizes become 0, because GTK reads a
// size request of -1 as "not set".
int Pixels(double points) {
    return std::max(0, static_cast<int>(std::lround(points)));
}

struct ButtonTarget {
    std::weak_ptr<View> view;
};

// The target holds the view weakly, so a click that comes after the view is gone locks to null and
// does nothing.
void OnButtonClicked(GtkButton*, gpointer data) {
    auto view = static_cast<ButtonTarget*>(data)->view.lock();
    if (auto* button = dynamic_cast<Button*>(view.get()))
        button->Tap();
}

GtkWidget* ImageWidget(const Image* image) {
    GtkWidget* picture = gtk_picture_new();
    gtk_picture_set_content_fit(GTK_PICTURE(picture), GTK_CONTENT_FIT_COVER);
    // The pixels take 4 bytes each, so a 2 by 3 image needs 24. With no image, an empty one or a
    // shorter buffer the picture stays blank.
    if (image != nullptr && !image->Empty() &&
        image->rgba.size() >= static_cast<size_t>(image->width) * image->height * 4) {
        GBytes* bytes = g_bytes_new(image->rgba.data(), image->rgba.size());
        GdkTexture* texture =
            gdk_memory_texture_new(image->width, image->height, GDK_MEMORY_R8G8B8A8, bytes,
                                   static_cast<gsize>(image->width) * 4);
        gtk_picture_set_paintable(GTK_PICTURE(picture), GDK_PAINTABLE(texture));
        // The picture keeps its own reference to the texture, and the texture its own to the
        // bytes, so both local ones are given up.
        g_object_unref(texture);
        g_bytes_unref(bytes);
    }
    return picture;
}

}  // namespace

struct WidgetTree::Node {
    std::weak_ptr<View> view;
    bool tracked = false;  // made from a shared view, so its expiry can be seen
    // Used by the Apply methods and SyncChildren, which run only on a node that Ensure or Find has
    // just returned.
    View* raw = nullptr;
    GtkWidget* box = nullptr;
    GtkWidget* content = nullptr;
    std::string name;
    std::string css;
    // The subviews' boxes as last placed, to tell whether anything changed. These are plain
    // pointers without a reference, so Prune must take out a box it releases.
    std::vector<GtkWidget*> children;
};

WidgetTree::WidgetTree() : css_(gtk_css_provider_new()) {
    // The stylesheet applies to the whole display, so each rule names its node's box by id to
    // reach no other widget.
    gtk_style_context_add_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(css_),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

WidgetTree::~WidgetTree() {
    for (auto& [view, node] : nodes_) {
        // A box may still sit in the screen or in another box. It is taken out first, then the
        // reference held since Ensure is dropped.
        if (gtk_widget_get_parent(node->box) != nullptr)
            gtk_widget_unparent(node->box);
        g_object_unref(node->box);
    }
    gtk_style_context_remove_provider_for_display(gdk_display_get_default(),
                                                  GTK_STYLE_PROVIDER(css_));
    g_object_unref(css_);
}

WidgetTree::Node* WidgetTree::Find(View& view) {
    const auto found = nodes_.find(&view);
    if (found == nodes_.end())
        return nullptr;
    Node& node = *found->second;
    // A view that no shared pointer owned when its node was made cannot be seen to expire; its
    // node is found by address alone.
    if (node.tracked && node.view.expired())
        return nullptr;  // a dead view's address, reused
    return &node;
}

GtkWidget* WidgetTree::BoxFor(View& view) {
    return Ensure(view).box;
}

WidgetTree::Node& WidgetTree::Ensure(View& view) {
    if (Node* node = Find(view))
        return *node;
    // Must come before the insertion below: a dead view's node may still hold this address as its
    // key, and emplace would then keep the old node and discard the new one.
    Prune();
    auto node = std::make_unique<Node>();
    node->view = view.weak_from_this();
    node->tracked = !node->view.expired();
    node->raw = &view;
    node->box = gtk_fixed_new();
    // Takes ownership of the floating reference, so the box survives being taken out of one parent
    // and put into another.
    g_object_ref_sink(node->box);
    // The number is not used again within this tree, so rules left in the stylesheet by a pruned
    // node match no later box.
    node->name = fmt::format("exv{}", next_id_++);
    gtk_widget_set_name(node->box, node->name.c_str());
    gtk_widget_set_overflow(node->box, GTK_OVERFLOW_HIDDEN);

    // Web views bring their own widget; for the other kinds one is made here. A plain view matches
    // none of these and has only its box.
    if (auto* web = dynamic_cast<DesktopWebView*>(&view)) {
        node->content = web->Widget();
    } else if (auto* legacy = dynamic_cast<DesktopLegacyWebView*>(&view)) {
        node->content = legacy->Widget();
    } else if (dynamic_cast<Label*>(&view) != nullptr) {
        node->content = gtk_label_new("");
        gtk_label_set_wrap(GTK_LABEL(node->content), TRUE);
    } else if (dynamic_cast<Button*>(&view) != nullptr) {
        node->content = gtk_button_new_with_label("");
        g_signal_connect_data(
            node->content, "clicked", G_CALLBACK(OnButtonClicked),
            new ButtonTarget{view.weak_from_this()},
            [](gpointer data, GClosure*) { delete static_cast<ButtonTarget*>(data); },
            GConnectFlags(0));
    } else if (auto* image = dynamic_cast<ImageView*>(&view)) {
        node->content = ImageWidget(image->GetImage().get());
    } else if (dynamic_cast<ActivityIndicatorView*>(&view) != nullptr) {
        node->content = gtk_spinner_new();
    }
    if (node->content != nullptr) {
        // A web view's widget may still sit in an earlier box, and GTK lets a widget have only one
        // parent.
        if (GtkWidget* parent = gtk_widget_get_parent(node->content))
            gtk_fixed_remove(GTK_FIXED(parent), node->content);
        gtk_fixed_put(GTK_FIXED(node->box), node->content, 0, 0);
    }
    Node& result = *node;
    // The node is stored before anything is applied, because UpdateCss collects the rules from the
    // stored nodes and would miss this one's.
    nodes_.emplace(&view, std::move(node));
    ApplyFrame(result);
    ApplyAppearance(result);
    ApplyContent(result);
    SyncChildren(result);
    return result;
}

// A view without a node needs nothing here: Ensure applies its whole state when the box is first
// asked for.
void WidgetTree::Changed(View& view, ViewChange change) {
    Node* node = Find(view);
    if (node == nullptr)
        return;
    switch (change) {
        case ViewChange::Frame:
            ApplyFrame(*node);
            break;
        case ViewChange::Appearance:
            ApplyAppearance(*node);
            break;
        case ViewChange::Content:
            ApplyContent(*node);
            break;
        case ViewChange::Subviews:
            SyncChildren(*node);
            break;
    }
}

void WidgetTree::ApplyFrame(Node& node) {
    const Rect frame = node.raw->Frame();
    gtk_widget_set_size_request(node.box, Pixels(frame.width), Pixels(frame.height));
    if (node.content != nullptr)
        gtk_widget_set_size_request(node.content, Pixels(frame.width), Pixels(frame.height));
    // A box that has not been placed yet has no position to change; PlaceChildren reads the frame
    // when it puts the box in.
    if (GtkWidget* parent = gtk_widget_get_parent(node.box);
        parent != nullptr && GTK_IS_FIXED(parent))
        gtk_fixed_move(GTK_FIXED(parent), node.box, frame.x, frame.y);
}

// Visibility and opacity are set on the box and so cover the content and subviews too. A web
// view's background goes to its engine; for other views the colours and font sizes become CSS
// rules, rebuilt in full on each call.
void WidgetTree::ApplyAppearance(Node& node) {
    View& view = *node.raw;
    gtk_widget_set_visible(node.box, !view.Hidden());
    gtk_widget_set_opacity(node.box, view.Alpha());
    std::string css;
    const auto background = view.BackgroundColor();
    if (auto* web = dynamic_cast<DesktopWebView*>(&view)) {
        // The engine paints this until the page draws; a view that is not opaque lets what is
        // below show through instead.
        GdkRGBA rgba = EngineBackground(background);
        if (!view.Opaque())
            rgba.alpha = 0;
        webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(web->Widget()), &rgba);
    } else if (auto* legacy = dynamic_cast<DesktopLegacyWebView*>(&view)) {
        // A local page without a background of its own shows the view's colour.
        const GdkRGBA rgba = EngineBackground(background);
        webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(legacy->Widget()), &rgba);
    } else if (background) {
        // The rule is for the box itself; the label and button rules below use "#name > label" and
        // "#name > button" to reach the content widget inside it.
        css += fmt::format("#{} {{ background-color: {}; }}\n", node.name, CssColor(*background));
    }
    if (auto* label = dynamic_cast<Label*>(&view)) {
        css += fmt::format(
            "#{} > label {{ font-size: {}px;{} }}\n", node.name, label->FontSize(),
            label->TextColor() ? " color: " + CssColor(*label->TextColor()) + ";" : std::string());
    } else if (auto* button = dynamic_cast<Button*>(&view)) {
        css += fmt::format("#{} > button {{ font-size: {}px;{} }}\n", node.name, button->FontSize(),
                           button->TitleColor() ? " color: " + CssColor(*button->TitleColor()) + ";"
                                                : std::string());
        // A custom button is its colour; the theme's own face would hide it.
        if (background) {
            css += fmt::format(
                "#{} > button {{ background: {}; background-image: none; border-color: {}; }}\n",
                node.name, CssColor(*background), CssColor(*background));
        }
    }
    // Changes that leave the rules alone, such as a new alpha, do not make GTK parse the
    // stylesheet again.
    if (css != node.css) {
        node.css = css;
        UpdateCss();
    }
}

void WidgetTree::ApplyContent(Node& node) {
    View& view = *node.raw;
    if (auto* label = dynamic_cast<Label*>(&view)) {
        gtk_label_set_text(GTK_LABEL(node.content), label->Text().c_str());
        // The alignment as a fraction of the free width: 0 is left, 0.5 centre, 1 right. These
        // values are exact in a float, so the comparisons for the justification below are
        // reliable.
        const float x = label->Alignment() == TextAlignment::Center  ? 0.5F
                        : label->Alignment() == TextAlignment::Right ? 1.0F
                                                                     : 0.0F;
        // xalign places the text block within the label, while justify lines up the wrapped lines
        // with each other; both are needed for text of more than one line.
        gtk_label_set_xalign(GTK_LABEL(node.content), x);
        gtk_label_set_justify(GTK_LABEL(node.content), x == 0.5F   ? GTK_JUSTIFY_CENTER
                                                       : x == 1.0F ? GTK_JUSTIFY_RIGHT
                                                                   : GTK_JUSTIFY_LEFT);
    } else if (auto* button = dynamic_cast<Button*>(&view)) {
        gtk_button_set_label(GTK_BUTTON(node.content), button->Title().c_str());
    } else if (auto* image = dynamic_cast<ImageView*>(&view)) {
        // A temporary picture turns the image into a paintable, which the existing widget then
        // takes over, so the content widget stays the same.
        GtkWidget* fresh = ImageWidget(image->GetImage().get());
        gtk_picture_set_paintable(GTK_PICTURE(node.content),
                                  gtk_picture_get_paintable(GTK_PICTURE(fresh)));
        // The temporary picture was never given a parent, so its floating reference is claimed and
        // dropped to destroy it. The paintable lives on in the content widget.
        g_object_ref_sink(fresh);
        g_object_unref(fresh);
    } else if (auto* spinner = dynamic_cast<ActivityIndicatorView*>(&view)) {
        gtk_spinner_set_spinning(GTK_SPINNER(node.content), spinner->IsAnimating());
    }
}

namespace {

// Makes `wanted` the children of `parent` in that order, placing each at its view's frame.
// Children that stay are only reordered: taking a web engine's widget out and putting it back
// leaves its page blank until the next load (or, while the engine starts, with no load at all).
void PlaceChildren(GtkWidget* parent, const std::vector<GtkWidget*>& current,
                   const std::vector<GtkWidget*>& wanted,
                   const std::vector<std::shared_ptr<View>>& views) {
    for (GtkWidget* child : current) {
        // A child that has meanwhile moved to another parent is left where it is. Going from A, B,
        // C to C, A takes out only B; the loop below then puts C first and A after it.
        if (gtk_widget_get_parent(child) == parent &&
            std::find(wanted.begin(), wanted.end(), child) == wanted.end())
            gtk_fixed_remove(GTK_FIXED(parent), child);
    }
    GtkWidget* previous = nullptr;
    for (size_t i = 0; i < wanted.size(); ++i) {
        GtkWidget* child = wanted[i];
        if (gtk_widget_get_parent(child) != parent) {
            // The box comes from another parent. The tree's own reference keeps it alive between
            // the two.
            if (gtk_widget_get_parent(child) != nullptr)
                gtk_widget_unparent(child);
            // `views` runs parallel to `wanted`, so the same index names the box's view. A child
            // that stays keeps its position here, as ApplyFrame moves it when its frame changes.
            const Rect frame = views[i]->Frame();
            gtk_fixed_put(GTK_FIXED(parent), child, frame.x, frame.y);
        }
        // With no previous sibling the child goes first. GTK draws later siblings over earlier
        // ones, so the order runs from back to front.
        gtk_widget_insert_after(child, parent, previous);
        previous = child;
    }
}

}  // namespace

void WidgetTree::SyncChildren(Node& node) {
    std::vector<GtkWidget*> wanted;
    // Ensure builds missing nodes, and with them their own subviews, so one call can create a
    // whole branch. It may also prune, which shortens this node's `children` before the
    // comparison.
    for (const auto& sub : node.raw->Subviews())
        wanted.push_back(Ensure(*sub).box);
    if (wanted == node.children)
        return;
    // The new list is stored and the old one kept, since PlaceChildren needs the old one to find
    // the boxes to remove.
    const std::vector<GtkWidget*> current = std::exchange(node.children, wanted);
    PlaceChildren(node.box, current, wanted, node.raw->Subviews());
}

void WidgetTree::SetLayers(GtkWidget* screen, const std::vector<std::shared_ptr<View>>& layers) {
    std::vector<GtkWidget*> wanted;
    for (const auto& layer : layers)
        wanted.push_back(Ensure(*layer).box);
    // The screen has no node to remember its children, so they are read from GTK. Any child that
    // is not a wanted layer's box is removed.
    std::vector<GtkWidget*> current;
    for (GtkWidget* child = gtk_widget_get_first_child(screen); child != nullptr;
         child = gtk_widget_get_next_sibling(child)) {
        current.push_back(child);
    }
    if (current == wanted)
        return;
    PlaceChildren(screen, current, wanted, layers);
}

// Drops the nodes of views that have died. It runs only when Ensure is about to make a node, so
// until then a dead view's box stays where it was placed.
void WidgetTree::Prune() {
    for (auto it = nodes_.begin(); it != nodes_.end();) {
        Node& node = *it->second;
        if (node.tracked && node.view.expired()) {
            GtkWidget* gone = node.box;
            if (gtk_widget_get_parent(gone) != nullptr)
                gtk_widget_unparent(gone);
            g_object_unref(gone);
            it = nodes_.erase(it);
            // Otherwise a parent's list would keep a dangling pointer, which PlaceChildren would
            // read, or which a new box at the same address could match as if already placed.
            for (auto& [view, other] : nodes_)
                std::erase(other->children, gone);
        } else {
            ++it;
        }
    }
}

// Loading replaces the provider's whole content, so the rules of all nodes are joined each time,
// and identical text is not loaded again.
void WidgetTree::UpdateCss() {
    std::string text;
    for (const auto& [view, node] : nodes_)
        text += node->css;
    if (text == css_text_)
        return;
    css_text_ = text;
    gtk_css_provider_load_from_data(css_, css_text_.c_str(), -1);
}

}  // namespace exhibra::platform::desktop

#pragma once

#include "platform/gui/GuiTypes.h"

#include <memory>
#include <string>
#include <vector>

namespace Vgui
{
class CView;
}

namespace Tolvane
{
/** One entry of a panel description's "items": its type, skin class, rectangle, and the values
    and texts its type reads, with its own "items" for containers. */
struct PanelItemDescription
{
    std::string type;
    std::string className;
    Vgui::CPoint position;
    Vgui::CPoint size;
    std::string text;
    std::string font;
    float value = 0;
    Vgui::CPoint containerSize; ///< scroll views: the content's size (default: the view's)
    std::vector<PanelItemDescription> items;
};

/** A JSON panel description: {"size": ..., "class": ..., "items": [...]}. Points are skin
    points ("120x40" scaled, "[120, 40]" unscaled) or arrays [x, y] (scaled). Outside input:
    any text gives a description or a clear error, never a crash; nesting is limited. */
struct PanelDescription
{
    Vgui::CPoint size{400, 300};
    std::string className;
    std::vector<PanelItemDescription> items;

    /** Parses text; on failure returns false and sets error. Unknown types are errors too. */
    static bool parse(const std::string& text, float scale, PanelDescription& out, std::string& error);
};

/** The item types the panel builder knows: "box", "label", "scroll" and the widgets of
    PanelWidgets ("VectorBox", "Slider", ...). */
[[nodiscard]] bool isKnownPanelItemType(const std::string& type);

/** Builds the view of one item (with its children); the caller owns the reference. */
[[nodiscard]] Vgui::CView* buildPanelItem(const PanelItemDescription& item);
} // namespace Tolvane

#pragma once

#include "ui/toolkit/PanelDescription.h"

namespace Vgui
{
class CView;
}

namespace Tolvane
{
/** The widgets a panel description names by type, each reading its look from the item's skin
    class (named at run time): "VectorBox", "TextVectorBox", "BitmapBox", "Slider",
    "VectorKnob", "MidiKeyboard", "VectorKeyboard" and "EditableText". The item's "value" is
    the control's value (for keyboards: the note shown pressed) and "text" the box's text. */
namespace PanelWidgets
{
[[nodiscard]] bool isWidgetType(const std::string& type);
/** The widget of item, or null when its type is not one of the widgets (the caller owns the
    reference). */
[[nodiscard]] Vgui::CView* build(const PanelItemDescription& item);
} // namespace PanelWidgets
} // namespace Tolvane

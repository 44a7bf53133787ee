#pragma once

#include "ui/panels/PanelItems.h"

#include <duktape.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace Tolvane
{
/** "ParameterDisplayer": a text box that shows the display text of the parameter it is bound
    to (the plug-in's text for the current value), or with "showRawValue" the value as a
    whole percentage. Every value set, from the parameter or a script, rewrites the text and
    reaches "whenChanged". Main thread only. */
class CustomParameterDisplayer : public CustomEditableVectorBox
{
public:
    /** Display texts are cut to fit the plug-in's 64-byte text buffer, NUL included. */
    static constexpr std::size_t maxDisplayBytes = 63;

    /** new ParameterDisplayer(className, vstParameter). */
    CustomParameterDisplayer(const char* className, std::int32_t tag);

    /** The text box steps, then "showRawValue" (false). */
    Vgui::CView* init(const picojson::value& json, const std::string& name, const std::string& className,
                      CustomPluginUI* owner) override;

    /** Every value set goes through setDisplayedValue. */
    void setValue(float v) override { setDisplayedValue(v); }
    /** The text for value (raw: trunc(value x 100); else the owner's text for the tag, none
        without an owner), then the value, a redraw and "whenChanged". */
    virtual void setDisplayedValue(float value);

    [[nodiscard]] bool getShowRawValue() const noexcept { return showRawValue; }
    void setShowRawValue(bool on) noexcept { showRawValue = on; }
    /** The shown text: the text box's own. */
    [[nodiscard]] const std::string& getDisplayedText() const noexcept { return getText(); }

    /** The text cut to at most maxBytes bytes, never inside a UTF-8 sequence. */
    [[nodiscard]] static std::string truncateText(std::string text, std::size_t maxBytes = maxDisplayBytes);
    /** The whole percentage of value, truncated toward zero ("0" when not finite). */
    [[nodiscard]] static std::string rawText(float value);

private:
    /** Shows text in the box. */
    void showText(const std::string& text);

    bool showRawValue = false;
};

namespace Script
{
/** "ParameterDisplayer" with "showRawValue" (on "TextBox"). */
void registerParameterDisplayerType(duk_context* ctx);
} // namespace Script
} // namespace Tolvane

#include "ui/panels/CustomParameterDisplayer.h"

#include "ui/panels/CustomPluginUI.h"

#include <cmath>
#include <limits>

namespace Tolvane
{
CustomParameterDisplayer::CustomParameterDisplayer(const char* className, std::int32_t tag)
    : CustomEditableVectorBox(className, tag)
{
}

Vgui::CView* CustomParameterDisplayer::init(const picojson::value& json, const std::string& name,
                                            const std::string& className, CustomPluginUI* owner)
{
    Vgui::CView* view = CustomEditableVectorBox::init(json, name, className, owner);
    showRawValue = getBool("showRawValue", false);
    return view;
}

std::string CustomParameterDisplayer::truncateText(std::string text, std::size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return text;
    std::size_t end = maxBytes;
    // Back off over continuation bytes (10xxxxxx) so the cut falls before a lead byte.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    text.resize(end);
    return text;
}

std::string CustomParameterDisplayer::rawText(float value)
{
    const double percent = std::trunc(static_cast<double>(value) * 100.0);
    if (!std::isfinite(percent))
        return "0";
    // Beyond an int the text would overflow the conversion: such values pin at the ends.
    const double limit = std::numeric_limits<std::int32_t>::max();
    return std::to_string(static_cast<std::int64_t>(std::fmax(-limit, std::fmin(limit, percent))));
}

void CustomParameterDisplayer::setDisplayedValue(float value)
{
    if (showRawValue)
        showText(rawText(value));
    else if (CustomPluginUI* owner = getOwner())
    {
        // A tag outside the plug-in's parameters has no text: it shows empty.
        IPanelHost* host = owner->getHost();
        const std::int32_t tag = getParameterTag();
        std::string text;
        if (host != nullptr && tag >= 0 && tag < host->getNumParameters())
            text = host->getParameterDisplay(tag);
        if (const auto nul = text.find('\0'); nul != std::string::npos)
            text.resize(nul);
        showText(truncateText(std::move(text)));
    }
    Vgui::CControl::setValue(value);
    invalid();
    if (wantChangesNotifications)
        callHandler("whenChanged", value);
}

void CustomParameterDisplayer::showText(const std::string& text)
{
    setText(text);
    invalid();
}

namespace Script
{
void registerParameterDisplayerType(duk_context* ctx)
{
    using P = CustomParameterDisplayer;
    Znt::ScriptBinding::registerConstructor<P, const char*, std::int32_t>(ctx, "ParameterDisplayer");
    Znt::ScriptBinding::registerProperty<P>(ctx, "showRawValue", +[](P* p) { return p->getShowRawValue(); },
                                            +[](P* p, bool on) { p->setShowRawValue(on); });
}
} // namespace Script
} // namespace Tolvane

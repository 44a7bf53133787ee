#include "ui/ioconfig/IoTempoEditor.h"

#include "kernel/VstPlugin.h"
#include "ui/ioconfig/IoConfigQuery.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cctype>
#include <charconv>

namespace Znt
{
ioTempoEditor::ioTempoEditor(Tolvane::VstPlugin* p, picojson::value* c) : TextEditVectorBox(nullptr, -1), IoConfigWidget(p, c)
{
    setText(formatTempo(getTempo()));
    editable = true;
}

ioTempoEditor::~ioTempoEditor() = default;

float ioTempoEditor::getTempo() const
{
    const picojson::value* v = IoConfigQuery::member(*configuration, "tempo");
    if (v == nullptr || !(v->is<double>() || v->is<std::int64_t>()))
        return 120.0f;
    // picojson converts an integer member to double on request.
    return static_cast<float>(v->get<double>());
}

std::string ioTempoEditor::formatTempo(float bpm)
{
    // The host's tempo is not range-checked: a huge one would need a long text.
    const double shown = std::isnan(bpm) ? 0.0 : std::clamp(static_cast<double>(bpm), -1.0e6, 1.0e6);
    return fmt::format("{:.2f}", shown);
}

std::optional<float> ioTempoEditor::parseTempo(const std::string& text)
{
    // Read as "%f" would, but independent of the locale: blanks skipped, one sign, the longest
    // number, the rest ignored.
    const char* first = text.c_str();
    const char* last = first + text.size();
    while (first != last && std::isspace(static_cast<unsigned char>(*first)))
        ++first;
    bool negative = false;
    if (first != last && (*first == '+' || *first == '-'))
        negative = *first++ == '-';
    if (first != last && (*first == '+' || *first == '-'))
        return std::nullopt;
    float x = 0;
    const auto [end, error] = std::from_chars(first, last, x);
    if (error != std::errc() || end == first || !std::isfinite(x))
        return std::nullopt;
    return negative ? -x : x;
}

void ioTempoEditor::styleTextEdit(MyTextEdit* edit)
{
    const IProperties* p = getProperties(&Tolvane::VARIANT_NONE);
    Vgui::CColor back = p != nullptr ? p->backgroundColor : Vgui::kTransparentCColor;
    back.alpha = 255;
    const Vgui::CColor fore = p != nullptr ? p->foregroundColor : Vgui::kTransparentCColor;
    Tolvane::CFontDescEx* font = p != nullptr ? p->font.get() : nullptr;
    edit->setBackColor(Tolvane::GuiProperties::templatedColor(ioAudioTempoClassName, "editorBackgroundColor", back));
    edit->setFontColor(Tolvane::GuiProperties::templatedColor(ioAudioTempoClassName, "editorForegroundColor", fore));
    if (Tolvane::CFontDescEx* f = Tolvane::GuiProperties::templatedFont(ioAudioTempoClassName, "editorFont", font))
        edit->setFont(f);
}

void ioTempoEditor::textEditDone(const std::string& text, bool committed)
{
    if (!committed)
        return;
    if (const std::optional<float> read = parseTempo(text))
    {
        const float x = std::clamp(*read, minTempo, maxTempo);
        IoConfigQuery::setMember(*configuration, "tempo", picojson::value(static_cast<double>(x)));
        applyConfiguration();
        if (plugin != nullptr)
            plugin->setTempo(x);
    }
    setText(formatTempo(getTempo()));
}
} // namespace Znt

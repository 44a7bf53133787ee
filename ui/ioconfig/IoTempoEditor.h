#pragma once

#include "ui/ioconfig/IoConfigClassNames.h"
#include "ui/ioconfig/IoConfigWidget.h"
#include "ui/ioconfig/TextEditVectorBox.h"

#include <optional>
#include <string>

namespace Znt
{
/** The panel's tempo: shows "tempo" with two decimals; a text committed with Return is read as
    a number, kept within 30..300 BPM, stored, sent and given to the plug-in at once. */
class ioTempoEditor : public Tolvane::TextEditVectorBox<&ioAudioTempoClassName>, public IoConfigWidget
{
public:
    /** Bounds of a committed tempo in BPM, both inclusive. */
    static constexpr float minTempo = 30.0f;
    static constexpr float maxTempo = 300.0f;
    /** The largest tempo shown as it is: a host's larger value shows clamped. */
    static constexpr float maxShownTempo = 1.0e6f;

    ioTempoEditor(Tolvane::VstPlugin* plugin, picojson::value* configuration);
    ~ioTempoEditor() override;

    /** "tempo" as a number (a real, or an integer converted), else 120 (BPM). */
    [[nodiscard]] float getTempo() const;
    /** Two decimals of bpm, within +-maxShownTempo. */
    [[nodiscard]] static std::string formatTempo(float bpm);
    /** The number at the start of text (leading blanks skipped, the rest ignored); none for a
        text without one, and for "nan" and "inf". */
    [[nodiscard]] static std::optional<float> parseTempo(const std::string& text);

    void styleTextEdit(MyTextEdit* edit) override;
    void textEditDone(const std::string& text, bool committed) override;

    bool isTypeOf(const char* s) const override { return std::strcmp(s, "TextEditVectorBox<name>") == 0 || TextEditVectorBox::isTypeOf(s); }
};
} // namespace Znt

#pragma once

#include "ui/ioconfig/IoConfigClassNames.h"
#include "ui/ioconfig/IoConfigWidget.h"
#include "ui/toolkit/Slider.h"

namespace Znt
{
/** The panel's buffer size: a base-2 logarithmic slider from 64 to 2048 samples that writes
    "bufferSize" and sends the configuration when an edit ends with another size. */
class ioAudioBufferSizeSlider : public Tolvane::Slider<&ioAudioBufferSizeSliderClassName>, public IoConfigWidget
{
public:
    ioAudioBufferSizeSlider(Tolvane::VstPlugin* plugin, picojson::value* configuration);

    /** Size for a slider value: 2^(5 v + 6) in single precision, truncated, lowest bit cleared. */
    [[nodiscard]] static std::int32_t valueToSize(float v) noexcept;
    /** Slider value for a size (not clamped: 4096 gives 1.2). */
    [[nodiscard]] static float sizeToValue(std::int32_t size) noexcept;

    /** "bufferSize": an integer, a real rounded to the nearest integer; 512 when absent or not
        positive. */
    [[nodiscard]] std::int32_t getBufferSize() const;
    /** Shows the size for v. */
    void updateText(float v);

    void notifyValue(float v) override;
    void endEdit() override;

    bool isTypeOf(const char* s) const override { return std::strcmp(s, "Slider") == 0 || Slider::isTypeOf(s); }
    Vgui::CBaseObject* newCopy() const override { return nullptr; }
};
} // namespace Znt

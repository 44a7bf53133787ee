#include "ui/ioconfig/IoAudioBufferSizeSlider.h"

#include "kernel/VstPlugin.h"
#include "ui/ioconfig/IoConfigQuery.h"

#include <cmath>
#include <limits>

namespace Znt
{
ioAudioBufferSizeSlider::ioAudioBufferSizeSlider(Tolvane::VstPlugin* p, picojson::value* c)
    : Slider(nullptr, -1, 0), IoConfigWidget(p, c)
{
    const float v = sizeToValue(getBufferSize());
    setValue(v);
    updateText(v);
}

std::int32_t ioAudioBufferSizeSlider::valueToSize(float v) noexcept
{
    const float t = v * 5.0f + 6.0f;
    const float s = std::exp2(t);
    // Outside the int range (a huge configured value) the conversion would be undefined.
    if (!(s < 2147483648.0f))
        return std::numeric_limits<std::int32_t>::max() & ~1;
    return static_cast<std::int32_t>(s) & ~1;
}

float ioAudioBufferSizeSlider::sizeToValue(std::int32_t size) noexcept
{
    const double d = std::log(static_cast<double>(size)) / static_cast<double>(0.6931471824645996f) + -6.0;
    return static_cast<float>(d) / 5.0f;
}

std::int32_t ioAudioBufferSizeSlider::getBufferSize() const
{
    const picojson::value* v = IoConfigQuery::member(*configuration, "bufferSize");
    std::int64_t size = 512;
    if (v != nullptr && v->is<std::int64_t>())
        size = v->get<std::int64_t>();
    else if (v != nullptr && v->is<double>() && std::isfinite(v->get<double>()) && std::abs(v->get<double>()) < 2147483647.0)
        size = std::llround(v->get<double>());
    // No logarithm of a non-positive size; a size beyond the int range reads as absent too.
    if (size <= 0 || size > std::numeric_limits<std::int32_t>::max())
        return 512;
    return static_cast<std::int32_t>(size);
}

void ioAudioBufferSizeSlider::updateText(float v)
{
    setLabel(std::to_string(valueToSize(v)));
}

void ioAudioBufferSizeSlider::notifyValue(float v)
{
    Slider::notifyValue(v);
    updateText(v);
}

void ioAudioBufferSizeSlider::endEdit()
{
    Slider::endEdit();
    const std::int32_t size = valueToSize(getValue());
    if (size == getBufferSize())
        return;
    IoConfigQuery::setMember(*configuration, "bufferSize", picojson::value(static_cast<std::int64_t>(size)));
    applyConfiguration();
}
} // namespace Znt

#pragma once

#include "ui/toolkit/BitmapBox.h"
#include "ui/toolkit/ChannelVuMeterBase.h"

namespace Tolvane
{
/** A bitmap box that cross-fades its frames with its value: at v (n frames) frame
    trunc((n - 1) v) is drawn in full and the next one over it at the remaining share; 1.0
    draws the last frame alone. */
template <const char* const* C>
class GenericVuLed : public BitmapBox<C>
{
public:
    explicit GenericVuLed(std::int32_t frames = 2) : BitmapBox<C>(frames) {}
    [[nodiscard]] bool crossfadesFrames() const override { return true; }
};

/** A LED over one channel of a level provider, with the meters' fall smoothing: a lower level
    moves a quarter of the way down per update (three quarters of the old value stay, about
    115 ms at 33 ms per update); a higher one shows at once. */
template <const char* const* C>
class ChannelVuLed : public GenericVuLed<C>, public ChannelVuMeterBase
{
public:
    ChannelVuLed() : GenericVuLed<C>(2), ChannelVuMeterBase(0) {}

    [[nodiscard]] float getMeterValue() const override { return this->getValue(); }
    void setMeterValue(float v) override { this->setValue(v); }
    void showLevel(float level) override
    {
        const float current = this->getValue();
        this->setValue(level < current ? 0.25f * level + 0.75f * current : level);
    }
};
} // namespace Tolvane

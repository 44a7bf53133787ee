#pragma once

#include "dsp/blocks/reverb/ChangeFade.h"
#include "dsp/blocks/reverb/TankControls.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

namespace Olvex::J5M
{
/** What the fixed-network reverb tanks share: the size and density controls that go through the
    change fade, the time controls and the band gains they give, and the lines with their previous
    outputs. `Tank` supplies the tables `stageDelays[lineCount][6]` and `stageCoefficients[6]`;
    `Line` is a six-stage allpass chain line. */
template <class Tank, class Line, int lineCount>
struct TankCore
{
    /** Scale of the allpass coefficients, 0..1; deferred to the fade's silent point once armed. */
    void setDensity(float v) noexcept
    {
        v = TankControls::unit(v);
        if (deferToFade(densityPending, v))
            return;
        density = v;
        applyDensity();
    }
    void applyDensity() noexcept
    {
        for (auto& l : line)
            for (int j = 0; j < 6; ++j)
                l.setCoefficient(j, density * Tank::stageCoefficients[j]);
    }
    /** Scale of the stage delays, 0..1; deferred like setDensity. */
    void setSize(float v) noexcept
    {
        v = TankControls::unit(v);
        if (deferToFade(sizePending, v))
            return;
        size = v;
        updateDelays();
    }
    void updateDelays() noexcept
    {
        const float s = TankControls::sizeScale(size, sampleRate);
        for (int k = 0; k < lineCount; ++k)
            for (int j = 0; j < 6; ++j)
                line[k].setDelay(j, Tank::stageDelays[k][j] * s);
    }
    void setTime(float t) noexcept
    {
        time = TankControls::unit(t);
        updateBandGains();
    }
    void setTimeLow(float v) noexcept
    {
        timeLow = TankControls::unit(v);
        updateBandGains();
    }
    void setTimeHigh(float v) noexcept
    {
        timeHigh = TankControls::unit(v);
        updateBandGains();
    }
    void updateBandGains() noexcept
    {
        midGain = 0.7f * time;
        lowGain = TankControls::bandGain(time, timeLow);
        highGain = TankControls::bandGain(time, timeHigh);
    }

    // parameters
    float sampleRate = 0.0f;
    float density = 0.0f;
    std::atomic<float> densityPending{0.0f};
    float size = 0.0f;
    std::atomic<float> sizePending{0.0f};
    float time = 0.0f, timeLow = 0.0f, timeHigh = 0.0f;
    ChangeFade changeFade{ChangeFade::tankFadeOut, ChangeFade::tankFadeIn};
    // derived gains
    float midGain = 0.0f, lowGain = 0.0f, highGain = 0.0f;
    // network
    Line line[lineCount];
    float lineOut[lineCount] = {};

protected:
    /** Rate in Hz, raised to 32000; sizes each line to its longest stage plus a reserve given in
        samples at 48 kHz (allocates). Returns the reserve in samples at the rate. */
    std::int32_t setRateAndLineLengths(float rate, float reserveAt48k = 0.0f)
    {
        sampleRate = std::max(32000.0f, limitTo(rate, 0.0f, 1.0e6f));
        const float r = sampleRate / 48000.0f;
        const auto reserve = static_cast<std::int32_t>(reserveAt48k * r);
        for (int k = 0; k < lineCount; ++k)
            line[k].setLength(reserve + static_cast<std::int32_t>(Tank::stageDelays[k][5] * r) + 2);
        return reserve;
    }

    /** Controls to their defaults for the current rate, applied at once; the fade is initialised
        but not armed. */
    void resetControls() noexcept
    {
        changeFade.init(sampleRate);
        time = timeLow = timeHigh = 0.5f;
        std::fill(std::begin(lineOut), std::end(lineOut), 0.0f);
        density = size = 1.0f;
        densityPending.store(1.0f, std::memory_order_relaxed);
        sizePending.store(1.0f, std::memory_order_relaxed);
        applyDensity();
        updateDelays();
        midGain = 0.35f;
        lowGain = highGain = 0.0f;
    }

    /** Zeroes the lines and their previous outputs (which would otherwise sound once more after
        the clear); the fade's gain, offset and scale go to 0. */
    void clearNetwork() noexcept
    {
        for (auto& l : line)
            l.clear();
        std::fill(std::begin(lineOut), std::end(lineOut), 0.0f);
        changeFade.silence();
    }

    /** End of an audio block: the pending size and density take over at the fade's silent point,
        unless another change arrived meanwhile. */
    void applyPendingAtSilence() noexcept
    {
        changeFade.endOfBlock([this](std::int32_t seen) {
            const float newDensity = densityPending.load(std::memory_order_relaxed);
            const float newSize = sizePending.load(std::memory_order_relaxed);
            if (!changeFade.isUnchangedSince(seen))
                return false;
            density = newDensity;
            applyDensity();
            size = newSize;
            updateDelays();
            return true;
        });
    }

private:
    /** Once the fade is armed a change is only recorded, for applyPendingAtSilence; before that it
        is recorded and the caller applies it at once. True when deferred. */
    bool deferToFade(std::atomic<float>& pending, float v) noexcept
    {
        if (changeFade.isArmed())
        {
            changeFade.beginChange();
            pending.store(v, std::memory_order_relaxed);
            changeFade.endChange();
            return true;
        }
        pending.store(v, std::memory_order_relaxed);
        return false;
    }
};
} // namespace Olvex::J5M

#pragma once

#include "engine/modules/ZntModulator.h"
#include "dsp/core/UnitInterval.h"

#include <atomic>
#include <cstdint>

namespace Znt
{
/** "lInterp": maps its parameter "Input" (7) through a curve that passes through up to sixteen
    equally spaced levels ("Level1".."Level16", 8..23). The curve is straight between the levels
    (mode 0) or a Catmull-Rom cubic through them, with the ends repeated (mode 1) or extended in
    a straight line (any other mode); the cubic result is clamped to 0..1. With the default
    levels (0, 1/15, ..., 1) the curve is the identity. One output, recomputed once per block. */
class ZntCurveInterpolator : public ZntModulator
{
public:
    static constexpr int kInput = 7;
    static constexpr int kFirstLevel = 8;
    static constexpr int kMaxLevels = 16;
    static constexpr int kNumParameters = kFirstLevel + kMaxLevels;

    /** Keys "interpolationMode", "npts" (both written as reals) and "dt". The two integers are
        atomics: the audio thread reads them once per computation while a state load on the
        main thread writes them. */
    class ZntCurveInterpolatorSettings : public ZntPlugin::Settings
    {
    public:
        ZntCurveInterpolatorSettings() { resetToDefaults(); }
        void getState(picojson::value& out) override;
        /** Defaults, then the keys present; numbers of either kind give their integer part,
            other kinds read as absent. */
        bool setState(const picojson::value& value) override;
        void resetToDefaults() override;

        std::atomic<std::int64_t> interpolationMode{0};
        /** Levels in use; stored as given, clamped to 1..16 where the curve is computed. */
        std::atomic<std::int64_t> npts{16};
        std::atomic<bool> dt{false};
    };

    class Voice : public ModulatorVoice
    {
    public:
        explicit Voice(ZntCurveInterpolator* owner) : ModulatorVoice(owner), curve(owner) {}
        float getValue(int) override { return output; }
        /** output := the curve at the voice's "Input". */
        void notifyHook() override { computeOutput(); }
        virtual void computeOutput() noexcept;
        [[nodiscard]] virtual float getOutput() const noexcept { return output; }

    private:
        ZntCurveInterpolator* curve;
        float output = 0.0f;
    };

    static const ZntPluginInfo info;

    ZntCurveInterpolator(IModuleHost* host, const std::string& uid);
    ~ZntCurveInterpolator() override;

    [[nodiscard]] const ZntPluginInfo& getPluginInfo() const noexcept override { return info; }
    [[nodiscard]] int getNumParameters() override { return kNumParameters; }
    [[nodiscard]] std::string getParameterName(int index) override;
    [[nodiscard]] float getParameterDefaultValue(int index) override;
    /** "Input" with "dt": the first linked target's text for the curve's output (empty without
        a link); everything else the modulator's text. */
    [[nodiscard]] std::string parameterValueToText(int index, float value) override;
    std::unique_ptr<Tolvane::IVoiceManager> createVoiceManager() override;

    /** The curve at x, with levels read through level(k) for k = 0..15 (Level1 at 0). "npts"
        is clamped to 1..16 and x to 0..1 (NaN as 0), so the levels are never read out of range.
        Single precision. Audio thread safe. */
    template <typename LevelOf>
    [[nodiscard]] static float interpolate(int mode, int numPoints, float x, LevelOf&& level) noexcept;
    /** The curve at x over a voice's (or any target's) values. */
    [[nodiscard]] float interpolate(Tolvane::ModulationTarget& values, float x) noexcept;

    [[nodiscard]] int getInterpolationMode() const noexcept;
    [[nodiscard]] int getNumPoints() const noexcept;
    [[nodiscard]] ZntCurveInterpolatorSettings& getCurveSettings() noexcept { return curveSettings; }

    static bool registerType();

private:
    ZntCurveInterpolatorSettings curveSettings;
};

template <typename LevelOf>
float ZntCurveInterpolator::interpolate(int mode, int numPoints, float x, LevelOf&& level) noexcept
{
    const int n = numPoints < 1 ? 1 : (numPoints > kMaxLevels ? kMaxLevels : numPoints);
    // Written so that a NaN input reads as 0: its cast to an index would be undefined.
    x = Olvex::J5M::unitClamped(x);
    const float pos = x * static_cast<float>(n - 1);
    int i = static_cast<int>(pos);
    if (i > n - 1)
        i = n - 1;
    const float t = pos - static_cast<float>(i);
    const float p0 = level(i);
    if (mode == 0)
    {
        const float next = i == n - 1 ? p0 : level(i + 1);
        return t * (next - p0) + p0;
    }
    const bool repeat = mode == 1;
    float p1;
    if (i != n - 1)
        p1 = level(i + 1);
    else
        p1 = repeat || n < 2 ? p0 : 2.0f * p0 - level(i - 1);
    float pm1;
    if (i != 0)
        pm1 = level(i - 1);
    else
        pm1 = repeat || n < 2 ? p0 : 2.0f * p0 - level(1);
    float p2;
    if (i < n - 2)
        p2 = level(i + 2);
    else
        p2 = repeat ? p1 : 2.0f * p1 - p0;
    const float y = p0 + 0.5f * t * ((p1 - pm1) + t * ((2.0f * pm1 - 5.0f * p0 + 4.0f * p1 - p2) + t * (3.0f * (p0 - p1) + p2 - pm1)));
    return y < 0.0f ? 0.0f : (y > 1.0f ? 1.0f : y);
}
} // namespace Znt

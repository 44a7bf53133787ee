#pragma once

#include "engine/modules/GlideRules.h"
#include "engine/modules/ZntPlugin.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace Znt
{
/** The render epoch of the layer that holds module, 0 outside a layer, where no voice renders
    held (see ILayerHost::getRenderEpoch). Audio thread. */
[[nodiscard]] inline std::uint64_t renderEpochOf(const ZntPlugin& module) noexcept
{
    const ILayerHost* layer = module.getLayer();
    return layer != nullptr ? layer->getRenderEpoch() : 0;
}

/** The effect module kind: the base of every audio effect (engine effects, adapted DSP effects,
    filters, the hosted-plug-in wrapper, parallel chains, buses and sends).

    Adds "Dry/Wet" (3) and "unused" (4) to the three module parameters, a stereo channel count,
    the bypass fader of the effects that opt in (usesBypassFade), the hub's effectChanged event on
    every announced rebuild and an unconditional change of processing level. Concrete effects
    number their own parameters from 5.

    Threads: as the module base. The bypass fader is advanced on the audio thread once per
    rendered span, by the module (render / renderAdding), never by its voices: voices read the
    fade level of each frame of the span with BypassFader::levelAt. */
class ZntEffect : public ZntPlugin
{
public:
    static constexpr int kDryWet = 3;
    static constexpr int kUnused = 4;
    static constexpr int kNumEffectParameters = 5;
    /** Bypass fade length in seconds. */
    static constexpr float kBypassFadeSeconds = 0.2f;

    /** The linear fade between audible (1) and silent (0) of a fading bypass. */
    struct BypassFader
    {
        float target = 1.0f;     ///< level the fader runs to: 1 audible, 0 silent
        float step = 0.0f;       ///< level change per frame while a fade runs
        float current = 1.0f;    ///< level reached at the start of the next span
        std::int32_t remaining = 0; ///< frames left in the running fade; 0 = none
        std::int32_t length = 0; ///< fade length in frames
        float inverseLength = 0.0f; ///< 1 / length, 0 when length is 0

        /** The linear level at frame i (from 0) of the span about to be rendered. */
        [[nodiscard]] float levelAt(int i) const noexcept
        {
            return i < remaining ? target - static_cast<float>(remaining - i - 1) * step : target;
        }
        /** Moves the fade count frames on. */
        void advance(int count) noexcept
        {
            if (remaining == 0 || count <= 0)
                return;
            remaining = count >= remaining ? 0 : remaining - count;
            current = target - static_cast<float>(remaining) * step;
        }
        /** Fade over: level at the target, nothing running. */
        void settle() noexcept
        {
            current = target;
            step = 0.0f;
            remaining = 0;
        }
        [[nodiscard]] bool isFading() const noexcept { return remaining != 0; }
    };

    /** The smoothed dry/wet amount of one effect voice. */
    struct DryWetDezipper
    {
        float coefficient = 0.0f; ///< one-pole coefficient k, 0 <= k < 1 (0: no smoothing)
        float current = 0.0f;     ///< smoothed amount 0..1
        float target = 0.0f;      ///< amount to reach 0..1
        float threshold = 1e-6f;  ///< distance below which current snaps to target
        bool settled = true;      ///< current == target

        /** k = exp(-2π / (milliseconds × 0.001 × sampleRate)), 0 for a time of 0. */
        void setSmoothingTime(float milliseconds, float sampleRate) noexcept;
        /** Starts a move to value. */
        void setTarget(float value) noexcept;
        /** Jumps to value. */
        void reset(float value) noexcept
        {
            current = target = value;
            settled = true;
        }
        /** One frame's step of the one-pole towards target; returns the new amount. */
        float step() noexcept
        {
            current = Glide::step(current, target, coefficient);
            return current;
        }
        /** After a span of steps: snaps to the target once within threshold, else flushes a
            denormal remainder of current to zero (adding and taking away 1e-24). */
        void settle() noexcept { settled = Glide::settle(current, target, threshold); }
        /** out = dry + (wet - dry) × amount over [offset, offset + count) of two channels; wet
            is read from out. With a fader, the amount of frame i is multiplied by its level²
            (levelAt(i)). Audio thread. */
        void mix(const float* const* dry, float* const* out, int offset, int count, const BypassFader* fader = nullptr) noexcept;
    };

    /** A module voice whose "Dry/Wet" amount is smoothed by a DryWetDezipper. V is the module
        voice (ZntPlugin::ZntVoice). Concrete voices set dezipper.coefficient before their first
        render and apply dezipper.mix after producing the wet signal. */
    template <typename V>
    class VoiceWithDryWetDezipper : public V
    {
    public:
        using V::V;

        void setParameter(int index, float value, float previousValue) noexcept override
        {
            if (index == kDryWet)
                dezipper.setTarget(value);
        }
        void startVoice() noexcept override
        {
            V::startVoice();
            dezipper.current = dezipper.target;
            dezipper.settled = true;
        }
        void clearState() noexcept override
        {
            dezipper.reset(this->getNumValues() > kDryWet ? this->getModulatedValue(kDryWet) : 0.0f);
        }

        DryWetDezipper dezipper;
    };

    /** A module voice that processes whole blocks of a power-of-two length, with a latency of
        exactly one block: the output of a span is the processed block before. */
    class EffectVoiceWithLatency : public ZntVoice
    {
    public:
        using ZntVoice::ZntVoice;

        /** Collects the input into the rings, mixes the previous block out, and runs
            processBlock at each block end. Audio thread. */
        bool render(float** inputs, float** outputs, int offset, int count) noexcept override;
        void clearState() noexcept override { clear(); }
        /** Processes one whole block: inputs are the two input rings, outputs the two output
            rings, length frames each. The result is render's. */
        virtual bool processBlock(float** inputs, float** outputs, int length) noexcept = 0;
        /** Writes the output span from the output rings and the dry input with "Dry/Wet". */
        virtual void mixOutput(float** inputs, float** outputs, int offset, int count) noexcept;

        /** Ring length := the largest power of two not above frames (1 for 0 or 1); rings zeroed.
            Allocates: main thread, before the first render. */
        void setBlockLength(int frames);
        /** Dry signal taken from the input ring (delayed by one block) instead of the input. */
        void setDryFromRing(bool flag) noexcept { dryFromRing = flag; }
        /** Zeroes the rings and restarts the block. */
        void clear() noexcept;
        /** As mixOutput with the amount of dezipper (its mixing rule). */
        void mixOutputSmoothed(float** inputs, float** outputs, int offset, int count, DryWetDezipper& dezipper) noexcept;

        [[nodiscard]] int getBlockLength() const noexcept { return static_cast<int>(length); }
        [[nodiscard]] int getPosition() const noexcept { return position; }

    private:
        void mixSpan(float** inputs, float** outputs, int offset, int count, float amount) noexcept;

        std::int32_t position = 0;
        bool dryFromRing = false;
        std::int64_t length = 0;
        std::int64_t mask = 0;
        std::vector<float> inputLeft, inputRight, outputLeft, outputRight;
    };

    /** host: the owning instrument (may be null); uid: empty for a generated one. The fade
        length is 0.2 s at the sample rate now in force (not recomputed later). */
    ZntEffect(IModuleHost* host, const std::string& uid);

    [[nodiscard]] int getNumInputChannels() override { return 2; }
    [[nodiscard]] int getNumOutputChannels() override { return 2; }
    [[nodiscard]] int getNumParameters() override { return kNumEffectParameters; }
    [[nodiscard]] std::string getParameterName(int index) override;
    /** "Dry/Wet" 1.0, "unused" 0.0. */
    [[nodiscard]] float getParameterDefaultValue(int index) override;
    [[nodiscard]] std::string parameterValueToText(int index, float value) override;
    /** renderAdding: voices write their output span themselves, nothing is cleared first. */
    void render(float** inputs, float** outputs, int start, int count) noexcept override;
    /** The voices, then the bypass fade moves count frames on (see class comment). */
    void renderAdding(float** inputs, float** outputs, int start, int count) noexcept override;
    /** "Bypass" also reaches setBypassed when the flag already matches but a fade runs the other
        way (un-bypassing during a deferred bypass), so the fade turns back. */
    void adjustParameterValue(int index, float& value) noexcept override;
    /** The bypass fader protocol: a fading effect stays audible (flag clear) until its fade
        reaches silence. Setting the value the fade already runs to keeps the fade. */
    void setBypassed(bool shouldBeBypassed) noexcept override;
    /** Raises the hub's effectChanged with this effect. */
    void announceRebuild() override;
    /** Sets the level and rebuilds (announcing), also for an unsupported or equal level. */
    void changeProcessingLevel(std::uint8_t level) override;
    /** Whether bypassing fades out first; false here (chains and buses answer true). */
    [[nodiscard]] virtual bool usesBypassFade() { return false; }

    [[nodiscard]] const BypassFader& getBypassFader() const noexcept { return fader; }
    /** The fader voices mix with (audio thread; see class comment). */
    [[nodiscard]] BypassFader& bypassFader() noexcept { return fader; }
    /** Moves the fade count frames on and completes a finished fade-out by storing the bypass.
        Audio thread; render and renderAdding call it once per span. */
    void advanceBypassFade(int count) noexcept;

private:
    BypassFader fader;
};
} // namespace Znt

#pragma once

#include "dsp/core/J5Effect.h"
#include "dsp/core/xvDSP.h"
#include "dsp/core/xvParameterType.h"
#include "dsp/core/xvStreamInfo.h"
#include "engine/adapters/J5OwnerServices.h"
#include "engine/adapters/ZntJ5Settings.h"
#include "engine/modules/ModuleFactories.h"
#include "engine/modules/ZntEffect.h"
#include "kernel/VoiceManager.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

namespace Znt
{
/** What ZntJ5Effect<T> needs to know about one DSP effect class T beyond T itself. Each adapted
    class specialises it, deriving from ZntJ5EffectTraitsBase<T>:
    - static const ZntPluginInfo& pluginInfo(): the class's descriptor row (static storage);
    - static T makeEffect(Olvex::J5M::xvDSP_Parent*): optional, for the few effects whose
      constructor takes one more constant argument (the base builds T(parent, nullptr)). */
template <typename T>
struct ZntJ5EffectTraits;

template <typename T>
struct ZntJ5EffectTraitsBase
{
    static T makeEffect(Olvex::J5M::xvDSP_Parent* parent) { return T(parent, nullptr); }
};

/** One DSP-library effect T (an Olvex::J5M::J5Effect) as an engine effect module.

    The adapter owns exactly one T (member dsp) and the stream information it was prepared with
    (member streamInfo, which T reads through its pointer from its first setStreamInfo on). Every
    voice of the module drives that one effect: one global voice in the usual case (flag 0x10),
    getMaxVoices() voices sharing it at processing level 0.

    Parameters: 0..4 are the effect base's ("Bypass", "Tempo sync", "Contextual", "Dry/Wet",
    "unused") and never reach T; index i >= 5 is T's parameter i - 5. Every answer about a DSP
    parameter asks T for its row at the time of the call, because some effects switch a row's
    value type with their own state (a time shown in ms, or as a division once synced).

    Timing: the per-block hook forwards a changed host tempo (tempoChanged(0x20, 0.0)) before the
    base applies that span's parameter changes; a rate change, a voice start, a transport clear
    and a host suspend prepare T again (setStreamInfo), which clears its state.

    Services: as T's parent the adapter answers getData for the content cache (the content of
    the instrument that hosts it) and the export folder (the user data folder's "recordings"),
    both made on the first ask (J5OwnerServices).

    Threads: built, destroyed, started and given states on the main thread (where idle runs too);
    beginBlock, render, parameter delivery and transport clearing on the audio thread, where the
    adapter allocates nothing, takes no lock and logs nothing. */
template <typename T>
class ZntJ5Effect : public Olvex::J5M::xvDSP_Parent, public ZntEffect
{
public:
    using Traits = ZntJ5EffectTraits<T>;

    /** The module-base values a module can store: the base stores 128 parameters. */
    static constexpr int kMaxModuleParameters = Tolvane::InternalPlugin::maxParameters;
    /** Longest frame count handed to one process call, whatever block size T was prepared with. */
    static constexpr int kMaxProcessFrames = 4096;

    /** The module voice: renders through the adapter's one effect, in place. */
    class Voice : public ZntPlugin::ZntVoice
    {
    public:
        explicit Voice(ZntJ5Effect* owner) : ZntVoice(owner), adapter(owner) {}

        [[nodiscard]] int getNumOutputChannels() const noexcept override { return 2; }

        /** process(in, out, frames, flags, offset) on the effect, cut in chunks no longer than the
            block size it was prepared with; the flags word is 0 before each call and dropped
            after. Always true (the voice never ends by itself), also for 0 frames. */
        bool render(float** inputs, float** outputs, int offset, int count) noexcept override
        {
            adapter->processSpan(inputs, outputs, offset, count);
            return true;
        }

        /** Index >= 5 (and below the module's parameter count) to the effect as i - 5. */
        void setParameter(int index, float value, float previousValue) noexcept override
        {
            (void)previousValue;
            if (index >= kNumEffectParameters && index < adapter->getNumParameters())
                adapter->node().setParameter(index - kNumEffectParameters, value);
        }

        /** Prepares the effect again (it resets its running state). */
        void clearState() noexcept override { adapter->clearEffect(); }
        /** The adapter clears the effect once for the whole module (see ZntJ5Effect::suspend). */
        void suspend() noexcept override {}

    private:
        ZntJ5Effect* adapter;
    };

    /** Creator registered with the effects factory: a new adapter owned by the caller. An
        exception of the construction reaches the caller with nothing left allocated. */
    static ZntEffect* create(IModuleHost* host, const std::string& uid) { return new ZntJ5Effect(host, uid); }

    /** Registers the creator under the descriptor's id in the effects factory (a second
        registration of the id is ignored); true when inserted. */
    static bool registerType() { return registerModuleType<ZntEffect, ZntJ5Effect>(Traits::pluginInfo()); }

    /** host: the owning instrument (may be null); uid: empty for a generated one. Prepares T for
        the module's sample rate, block size, stereo and the host tempo. Throws std::length_error
        when T has more parameters than a module can hold; whatever T's construction or
        preparation throws reaches the caller, with everything built so far released. */
    ZntJ5Effect(IModuleHost* host, const std::string& uid)
        : ZntEffect(host, uid), services(J5OwnerServices::forModule(host)), dsp(Traits::makeEffect(this)),
          ownedSettings(std::make_unique<ZntJ5Settings>())
    {
        if (node().getCount(1) + kNumEffectParameters > kMaxModuleParameters)
            throw std::length_error("ZntJ5Effect: " + Traits::pluginInfo().id + " has more parameters than a module holds");
        streamInfo.setSampleRate(getSampleRate());
        streamInfo.blockSize = getBlockSize();
        streamInfo.inputChannels = 2;
        streamInfo.outputChannels = 2;
        streamInfo.setTempo(safeTempo(getTempo()));
        prepareEffect();
        // Handed to the module base last, so a failed construction leaves it no dangling pointer.
        settings = ownedSettings.get();
    }

    /** The base never sees the settings object after it is gone. */
    ~ZntJ5Effect() override { settings = nullptr; }

    ZntJ5Effect(const ZntJ5Effect&) = delete;
    ZntJ5Effect& operator=(const ZntJ5Effect&) = delete;

    /** T asks for its content cache and export folder (main thread); other keys answer null. */
    const void* getData(std::int32_t key, std::int64_t* outSize) override { return services.answer(key, outSize); }

    // Descriptor, settings, idle ----------------------------------------------------------------
    [[nodiscard]] const ZntPluginInfo& getPluginInfo() const noexcept override { return Traits::pluginInfo(); }
    [[nodiscard]] bool clearsOnTransportStop() override { return ownedSettings->clearsOnTransportStop(); }
    [[nodiscard]] bool clearsOnTransportStart() override { return ownedSettings->clearsOnTransportStart(); }
    /** T's idle; reached only for descriptors with FLAG_WANTS_IDLE (main thread). */
    void idle() override { node().idle(); }
    [[nodiscard]] ZntJ5Settings& getJ5Settings() noexcept { return *ownedSettings; }

    // Timing -------------------------------------------------------------------------------------
    /** The engine's rate changed: stored and T prepared again, also for an unchanged rate. A rate
        that is not a positive finite number is ignored (effects divide by it). */
    void sampleRateChanged(float sampleRate) override
    {
        if (!(sampleRate > 0.0f) || !std::isfinite(sampleRate))
            return;
        streamInfo.setSampleRate(sampleRate);
        prepareEffect();
    }
    /** sampleRateChanged, under the name a caller holding the adapter itself uses. */
    void setSampleRate(float sampleRate) { sampleRateChanged(sampleRate); }

    /** A changed host tempo reaches T first (whatever the play state), then the base applies the
        span's parameter changes. T also hears of a tempo it has not had when the tick that saw the
        host's change passed this module by (its layer was off then). */
    void beginBlock() noexcept override
    {
        const bool newTempo = streamInfo.setTempo(safeTempo(getTempo()));
        if (newTempo || hasTempoChanged())
            node().tempoChanged(Olvex::J5M::xvTempoChange::tempo, 0.0);
        ZntEffect::beginBlock();
    }

    /** Clears T once when the setting asks, whatever the number of voices. Audio thread. */
    void transportStarted() override
    {
        if (clearsOnTransportStart() && hasVoiceManager())
            clearEffect();
    }
    void transportStopped() override
    {
        if (clearsOnTransportStop() && hasVoiceManager())
            clearEffect();
    }
    /** Host suspend: T is cleared once when a voice is active, whatever the settings. */
    void suspend() override
    {
        auto manager = readVoiceManager();
        if (manager && manager->getNumActiveVoices() > 0)
            clearEffect();
    }

    // Rendering ----------------------------------------------------------------------------------
    /** The voices run from the span's song position; the position then moves on by the span. */
    void renderAdding(float** inputs, float** outputs, int start, int count) noexcept override
    {
        ZntEffect::renderAdding(inputs, outputs, start, count);
        spanPosition += static_cast<double>(std::max(count, 0)) * streamInfo.beatsPerSample;
        setSongPosition(spanPosition);
    }

    [[nodiscard]] std::unique_ptr<Tolvane::IVoiceManager> createVoiceManager() override
    {
        return makeVoicePool<Voice>(this, getNumOutputChannels());
    }

    // Parameter bridge ---------------------------------------------------------------------------
    [[nodiscard]] int getNumParameters() override
    {
        return static_cast<int>(node().getCount(1)) + kNumEffectParameters;
    }

    [[nodiscard]] std::string getParameterName(int index) override
    {
        if (isBase(index))
            return ZntEffect::getParameterName(index);
        const auto* row = rowOf(index);
        return row != nullptr && row->label != nullptr ? std::string(row->label) : std::string("???");
    }

    [[nodiscard]] float getParameterDefaultValue(int index) override
    {
        if (isBase(index))
            return ZntEffect::getParameterDefaultValue(index);
        const auto* row = rowOf(index);
        return row != nullptr ? row->defaultValue : 0.0f;
    }

    [[nodiscard]] std::string parameterValueToText(int index, float value) override
    {
        if (!isBase(index))
            if (const auto* type = typeOf(index))
            {
                char text[Olvex::J5M::parameterTextCapacity] = {};
                type->getDisplayText(text, sizeof text, value);
                return text;
            }
        return ZntEffect::parameterValueToText(index, value);
    }
    /** parameterValueToText, under the name a caller holding the adapter itself uses. */
    [[nodiscard]] std::string getParameterDisplay(int index, float value) { return parameterValueToText(index, value); }

    [[nodiscard]] int getParameterType(int index) override
    {
        if (isBase(index))
            return ZntEffect::getParameterType(index);
        const auto* type = typeOf(index);
        return type != nullptr ? type->getNumSteps() : 0;
    }

    [[nodiscard]] int getParameterStyle(int index) override
    {
        if (!isBase(index))
            if (const auto* type = typeOf(index); type != nullptr && type->getKind() == Olvex::J5M::xvParameterType::kindOnOff)
                return 2;
        return ZntEffect::getParameterStyle(index);
    }

    [[nodiscard]] bool isParameterBipolar(int index) override
    {
        const auto* type = isBase(index) ? nullptr : typeOf(index);
        return type != nullptr && type->getNormalisedMin() * type->getNormalisedMax() < 0.0f;
    }

    /** The plain value printed with "%f" and read back by the value type, as a typed text. */
    [[nodiscard]] float normalizeParameterValue(int index, float plain) override
    {
        if (!isBase(index))
            if (const auto* type = typeOf(index))
            {
                char text[Olvex::J5M::parameterTextCapacity] = {};
                std::snprintf(text, sizeof text, "%f", static_cast<double>(plain));
                return type->textToNormalised(text, getParameterValue(index));
            }
        return ZntEffect::normalizeParameterValue(index, plain);
    }

    [[nodiscard]] float textToParameterValue(int index, const std::string& text) override
    {
        if (!isBase(index))
            if (const auto* type = typeOf(index))
                return type->textToNormalised(text.c_str(), getParameterValue(index));
        return ZntEffect::textToParameterValue(index, text);
    }

    [[nodiscard]] std::pair<float, float> getParameterRange(int index) override
    {
        if (!isBase(index))
            if (const auto* type = typeOf(index))
                return {type->normalisedToValue(0.0f), type->normalisedToValue(1.0f)};
        return {0.0f, 100.0f};
    }

    // Inspection ---------------------------------------------------------------------------------
    [[nodiscard]] T& getEffect() noexcept { return dsp; }
    [[nodiscard]] const Olvex::J5M::xvStreamInfo& getStreamInfo() const noexcept { return streamInfo; }

private:
    /** The effect as a library node: every call goes through the node's virtual operations, so an
        effect that also derives from a block with members of the same names (an FFT's process)
        is called without ambiguity. */
    [[nodiscard]] Olvex::J5M::xvDSP& node() noexcept { return dsp; }
    [[nodiscard]] const Olvex::J5M::xvDSP& node() const noexcept { return dsp; }

    /** Indices the effect base answers: 0..4, and every index outside the parameter count
        (negative included), which gets the answers of a missing row below. */
    [[nodiscard]] bool isBase(int index) const noexcept { return index >= 0 && index < kNumEffectParameters; }

    /** T's row of module index (null outside 5..count-1: hosts, presets and scripts pass any). */
    [[nodiscard]] const Olvex::J5M::xvParameterInfo* rowOf(int index) const noexcept
    {
        if (index < kNumEffectParameters || index >= static_cast<int>(node().getCount(1)) + kNumEffectParameters)
            return nullptr;
        return node().getParameterInfo(index - kNumEffectParameters);
    }
    [[nodiscard]] const Olvex::J5M::xvParameterType* typeOf(int index) const noexcept
    {
        const auto* row = rowOf(index);
        return row != nullptr ? row->type : nullptr;
    }

    /** A finite tempo within 1..999 BPM (120 for a non-finite one), so no effect sees 0 or NaN. */
    [[nodiscard]] static double safeTempo(float bpm) noexcept
    {
        return std::isfinite(bpm) ? std::clamp(static_cast<double>(bpm), 1.0, 999.0) : 120.0;
    }

    [[nodiscard]] bool hasVoiceManager() noexcept { return static_cast<bool>(readVoiceManager()); }

    /** Song position and the start of its bar (the last whole bar). */
    void setSongPosition(double beats) noexcept
    {
        streamInfo.songPosition = beats;
        streamInfo.updateBarStart();
    }

    /** setStreamInfo on T, from song position 0. What T throws reaches the caller. */
    void prepareEffect()
    {
        spanPosition = 0.0;
        setSongPosition(0.0);
        (void)node().setStreamInfo(&streamInfo);
    }
    /** prepareEffect where nothing may escape (audio thread, voice starts): an effect prepared
        once before only re-sizes what it already holds, so a failure here leaves it as it was. */
    void clearEffect() noexcept
    {
        try
        {
            prepareEffect();
        }
        catch (...)
        {
        }
    }

    void processSpan(float** inputs, float** outputs, int offset, int count) noexcept
    {
        // Library effects size their buffers from the block size they were prepared with.
        const int chunk = std::clamp(static_cast<int>(streamInfo.blockSize), 1, kMaxProcessFrames);
        int done = 0;
        do
        {
            const int frames = std::min(std::max(count - done, 0), chunk);
            setSongPosition(spanPosition + static_cast<double>(done) * streamInfo.beatsPerSample);
            std::uint64_t flags = 0;
            node().process(inputs, outputs, frames, &flags, offset + done);
            done += frames;
        } while (done < count);
    }

    /** The effect's alignment: its class's own, or more where the traits ask for it
        (effectAlignment); the adapter, which embeds it, is then allocated and released with it. */
    static constexpr std::size_t effectAlignment()
    {
        if constexpr (requires { Traits::effectAlignment; })
            return std::max(alignof(T), static_cast<std::size_t>(Traits::effectAlignment));
        else
            return alignof(T);
    }

    Olvex::J5M::xvStreamInfo streamInfo;
    J5OwnerServices services; ///< before dsp: T asks for them while it is built
    alignas(effectAlignment()) T dsp;
    std::unique_ptr<ZntJ5Settings> ownedSettings;
    double spanPosition = 0.0; ///< song position at the start of the span being rendered, in beats
};
} // namespace Znt

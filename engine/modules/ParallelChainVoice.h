#pragma once

#include "engine/modules/MacroVoice.h"
#include "engine/modules/ParallelEffectChain.h"

#include <array>
#include <cstdint>

namespace Znt
{
/** One note of a parallel effect chain: a macro voice whose effect sub-voices are the chain's
    branches and whose modulator sub-voices are its per-voice modulators. It routes its input
    through the branches by the chain's "Mode", mixes the result (wet) with the input (dry) by
    "Dry/Wet" and the chain's bypass fade, and applies "Silent Out".

    Modes: 0 parallel (fewer than two branches: as serial; else the branch outputs summed
    without scaling), 1 and 2 two branches with one-sample cross-feedback (side by side, or
    branch 1 into branch 2; any other branch count gives a silent wet signal), 3 serial. A branch
    whose module is an analyzer (FLAG_ANALYZER) is rendered but never changes the signal.

    The fade of the chain's bypass is the module's one fader, advanced once per span by the
    module; the voice reads its level per frame. Audio thread; render never allocates and never
    ends the voice. */
class ParallelEffectChain::Voice : public MacroVoice<ZntEffect::VoiceWithDryWetDezipper<ZntPlugin::ZntVoice>>
{
public:
    using Base = MacroVoice<ZntEffect::VoiceWithDryWetDezipper<ZntPlugin::ZntVoice>>;

    explicit Voice(ParallelEffectChain* owner);

    /** 3 "Dry/Wet" target, 5 routing mode, 11 silent out; others ignored. */
    void setParameter(int index, float value, float previousValue) noexcept override;
    /** Renders [offset, offset + count) of outputs from inputs (in place allowed). Always true. */
    bool render(float** inputs, float** outputs, int offset, int count) noexcept override;
    /** Feedback memories cleared, sub-voices cleared, "Dry/Wet" settled, the chain's bypass fade
        completed, smoothing coefficient from "dryWetDezipperTime". */
    void clearState() noexcept override;
    void settingsChanged() override { clearState(); }
    /** This voice's own links only: the content modules' per-block hook has applied the
        sub-voices' modulation already this block (a second pass would step modulators twice). */
    void applyModulation() noexcept override;
    /** The macro voice's links, then the running voices of the chain's global modulators. */
    void linkSubVoices() noexcept override;

    [[nodiscard]] ILayerHost* getLayer() noexcept override { return chain->getLayer(); }
    [[nodiscard]] EffectsStack* getEffectsRack() noexcept override { return &chain->getEffects(); }
    [[nodiscard]] ModulatorsStack* getModulatorsRack() noexcept override { return &chain->getPerVoiceModulators(); }

    [[nodiscard]] int getRoutingMode() const noexcept { return routingMode; }
    [[nodiscard]] bool isSilentOut() const noexcept { return silentOut; }
    /** Branch 1 left/right, branch 2 left/right, each within [-1, 1]. */
    [[nodiscard]] const std::array<float, 4>& getFeedbackMemories() const noexcept { return feedback; }

protected:
    /** Routing and mixing of one chunk that fits the work buffers; frame0 is the chunk's first
        frame within the span (for the bypass fade's level). */
    void renderChunk(float** in, float** out, int frames, int frame0) noexcept;

    ParallelEffectChain* chain;
    std::int32_t routingMode = kParallel;
    bool silentOut = false;
    std::array<float, 4> feedback{};

private:
    void renderParallel(float** in, float** wet, int frames) noexcept;
    /** Returns false when no branch changed the signal. */
    bool renderSerial(float** in, float** wet, int frames) noexcept;
    void renderFeedback(float** in, float** wet, int frames) noexcept;
    void mix(float** in, float** wet, float** out, int frames, int frame0) noexcept;
};
} // namespace Znt

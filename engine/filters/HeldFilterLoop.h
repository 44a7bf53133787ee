#pragma once

#include "engine/filters/KeptLaneSets.h"
#include "engine/filters/dsp/VexLoops.h"
#include "engine/modules/ZntEffect.h"
#include "platform/base/FastPathCheck.h"

#include <bit>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace Znt::Filter
{
/** Whether a filter voice's held record (epoch 0: none) holds in render epoch: the voice's last
    full render was in that epoch, so its renders there repeat that render's choice. */
template <typename Held>
[[nodiscard]] constexpr bool holdsIn(const Held& held, std::uint64_t epoch) noexcept
{
    return epoch != 0 && epoch == held.epoch;
}

/** What a filter voice's full render chose for the renders that follow it in its render epoch:
    the epoch (0: none), the span loop, its one-frame form (none while gliding) and the mix. */
template <typename Voice>
struct HeldLoop
{
    using Span = bool (*)(Voice&, float**, float**, int, int, float) noexcept;
    using Frame = bool (*)(Voice&, float**, float**, int, float) noexcept;
    /** The held render of voices side by side (ZntVoice::HeldEffect::lanes). */
    using Lanes = void (*)(void* const*, float** const*, int, int) noexcept;

    /** Set before the loop runs: a glide that settles in it ends the hold (epoch 0). sideBySide,
        where given, renders voices holding the same loop together. */
    void hold(std::uint64_t renderEpoch, Span loop, Frame oneFrame, float dryWet, Lanes sideBySide = nullptr) noexcept
    {
        epoch = renderEpoch;
        span = loop;
        frame = oneFrame;
        mix = dryWet;
        lanes = sideBySide;
    }
    /** Whether holding sideBySide at dryWet keeps what lanes that keep the voice hold of this
        hold: the same side-by-side loop and the same mix, bit for bit. */
    [[nodiscard]] bool keepsLanes(Lanes sideBySide, float dryWet) const noexcept
    {
        return sideBySide == lanes && std::bit_cast<std::uint32_t>(dryWet) == std::bit_cast<std::uint32_t>(mix);
    }
    /** The chosen loop over count frames: its one-frame form for one frame where there is one. */
    bool run(Voice& v, float** inputs, float** outputs, int offset, int count) const noexcept
    {
        V3_FAST_PATH_EXPECTS(span != nullptr);
        if (count == 1 && frame != nullptr)
            return frame(v, inputs, outputs, offset, mix);
        return span(v, inputs, outputs, offset, count, mix);
    }

    std::uint64_t epoch = 0;
    Span span = nullptr;
    Frame frame = nullptr;
    Lanes lanes = nullptr;
    float mix = 0.0f;
};

/** Whether the voice type keeps its state in lane form between one-frame calls of its lanes
    (a static keepsFrames true; its KeptLaneMember's laneState takes the state back from them). */
template <typename Voice>
constexpr bool keepsLaneFrames() noexcept
{
    if constexpr (requires { Voice::keepsFrames; })
        return Voice::keepsFrames;
    else
        return false;
}
/** A render of the voice on its own begins: its state back from the lanes that keep it, where
    its type keeps them (its loops then read it as their own, ownState). */
template <typename Voice>
void beginOwnRender(Voice& v) noexcept
{
    if constexpr (keepsLaneFrames<Voice>())
        (void)v.laneState();
}
template <typename Voice>
void renderHeldLoop(void* context, float** pair, int count) noexcept;
static_assert(ZntPlugin::ZntVoice::HeldEffect::maxLaneVoices == keptSetVoices, "a lane frame is a kept set's frame");
/** HeldEffect::frameInLanes of a voice type that keeps frames: its kept sets' frameInLanes. */
template <typename Voice>
constexpr auto keptFrameInLanes() noexcept
{
    using Sets = std::remove_cvref_t<decltype(std::declval<const Voice&>().keptSets())>;
    return &Sets::template frameInLanes<Voice>;
}
/** HeldEffect for the voice's held loop with its lanes: it keeps single frames in them where
    its type does and the AVX loops run (the kept form is AVX only). */
template <typename Voice>
ZntPlugin::ZntVoice::HeldEffect heldEffectFor(Voice& v, typename HeldLoop<Voice>::Lanes lanes) noexcept
{
    const bool keeps = keepsLaneFrames<Voice>() && lanes != nullptr && Tolvane::Dsp::vexLoopsEnabled();
    return {&renderHeldLoop<Voice>, &v, lanes, keeps ? keptFrameInLanes<Voice>() : nullptr};
}

/** The held-span render (ZntVoice::getHeldEffect) of a filter voice whose full render fills its
    member held (a HeldLoop): that loop, or the voice's own render once a glide that settled ended
    the hold. The voice makes it, heldEffectOf, preparedSpanOf and renderHeldOrFull friends. */
template <typename Voice>
void renderHeldLoop(void* context, float** pair, int count) noexcept
{
    Voice& v = *static_cast<Voice*>(context);
    if (v.held.epoch == 0)
        v.Voice::render(pair, pair, 0, count);
    else
    {
        beginOwnRender(v);
        v.held.run(v, pair, pair, 0, count);
    }
}

/** getHeldEffect of such a voice: the held render in the render epoch of its last full render,
    else none. */
template <typename Voice>
ZntPlugin::ZntVoice::HeldEffect heldEffectOf(Voice& v, std::uint64_t epoch) noexcept
{
    if (!holdsIn(v.held, epoch))
        return {};
    return heldEffectFor(v, v.held.lanes);
}

/** prepareSpan of such a voice in module: the loop for the render epoch now in force, chosen
    now (chooseLoop) unless the voice holds it already, where it runs side by side; else none. */
template <typename Voice>
ZntPlugin::ZntVoice::HeldEffect preparedSpanOf(Voice& v, const ZntPlugin& module) noexcept
{
    const std::uint64_t epoch = renderEpochOf(module);
    if (epoch == 0)
        return {};
    if (epoch != v.held.epoch)
        v.chooseLoop(epoch);
    if (v.held.epoch != epoch || v.held.lanes == nullptr)
        return {};
    return heldEffectFor(v, v.held.lanes);
}


// Side by side: the plumbing every lane family shares ----

/** The side-by-side render of a lane family's held loop (HeldLoop::Lanes), written once for the
    five families; a voice type makes it a friend (it takes the voices' lane records). */
struct SideBySide
{
    /** The short spans of n voices: where 2..MaxVoices of them all hold loop, the AVX lanes run
        (the lane kernels' choice of instruction set) and the span is short (keptSpanFrames),
        they render on their states kept in the lanes from call to call (KeptLaneSets::spanOf,
        the first voice's module's sets; makeKept gives the kept kernels). False, rendering
        nothing, otherwise. */
    template <typename Voice, int MaxVoices, typename MakeKept>
    [[gnu::always_inline]] static bool kept(const void* loop, void* const* contexts, float** const* pairs, int n, int count,
                                            MakeKept makeKept) noexcept
    {
        return n >= 2 && n <= MaxVoices && count <= keptSpanFrames && Tolvane::Dsp::vexLoopsEnabled()
               && static_cast<Voice*>(contexts[0])->keptSets().template spanOf<Voice>(loop, contexts, pairs, n, count, makeKept);
    }

    /** n voices with each voice's record gathered for the call: one that takes the lanes
        (takes(v, count), at most MaxVoices) goes into a record over its pair (its state back
        from kept lanes first, laneRecord), any other renders alone (own(v, pair, count));
        run(records, m, count) renders the m records in one call of the family's kernel, and each
        record goes back into its voice. Fewer than MinVoices voices all render alone (a family
        whose lane kernel costs more for two voices than two renders alone sets 3; the short
        spans, kept in lanes like the one-frame calls, do not ask). */
    template <typename Voice, typename Record, int MaxVoices, int MinVoices = 2, typename Takes, typename Own, typename Run>
    [[gnu::noinline]] static void gathered(void* const* contexts, float** const* pairs, int n, int count, Takes takes, Own own,
                                           Run run) noexcept
    {
        Record lanes[MaxVoices];
        Voice* voices[MaxVoices];
        int m = 0;
        for (int i = 0; i < n; ++i)
        {
            Voice& v = *static_cast<Voice*>(contexts[i]);
            if (m == MaxVoices || n < MinVoices || !takes(v, count))
            {
                own(v, pairs[i], count);
                continue;
            }
            lanes[m] = v.laneRecord(pairs[i]);
            voices[m++] = &v;
        }
        if (m == 0)
            return;
        run(lanes, m, count);
        for (int i = 0; i < m; ++i)
            voices[i]->takeLaneRecord(lanes[i]);
    }

    /** The held loop self of n voices of a family whose every voice renders its own held loop
        when it takes no lane: kept in the lanes over short spans (kept, makeKept), else the
        voices that hold self gathered into run's kernel (gathered). */
    template <typename Voice, typename Record, int MaxVoices, int MinVoices = 2, typename MakeKept, typename Run>
    [[gnu::always_inline]] static void heldLoop(typename HeldLoop<Voice>::Lanes self, void* const* contexts, float** const* pairs, int n,
                                                int count, MakeKept makeKept, Run run) noexcept
    {
        if (kept<Voice, MaxVoices>(reinterpret_cast<const void*>(self), contexts, pairs, n, count, makeKept))
            return;
        gathered<Voice, Record, MaxVoices, MinVoices>(
            contexts, pairs, n, count, [self](const Voice& v, int) { return v.held.epoch != 0 && v.held.lanes == self; },
            [](Voice& v, float** pair, int c) { renderHeldLoop<Voice>(&v, pair, c); }, run);
    }
};

/** Such a voice's render: in the render epoch of its last full render, the loop that render chose
    (what it read from the values can only have changed with the epoch); else its full render
    (renderFull), which chooses again. */
template <typename Voice>
bool renderHeldOrFull(Voice& v, const ZntPlugin& module, float** inputs, float** outputs, int offset, int count) noexcept
{
    if (inputs == nullptr || outputs == nullptr || count <= 0)
        return true;
    const std::uint64_t epoch = renderEpochOf(module);
    beginOwnRender(v);
    if (epoch == v.held.epoch && epoch != 0)
        return v.held.run(v, inputs, outputs, offset, count);
    return v.renderFull(inputs, outputs, offset, count, epoch);
}
} // namespace Znt::Filter

#include "engine/instrument/HeldSpanPlan.h"

#include "engine/instrument/LayerVoice.h"
#include "engine/instrument/SpanKernels.h"
#include "engine/instrument/ZntLayer.h"
#include "kernel/IVoiceManager.h"
#include "platform/base/FastPathCheck.h"

#include <algorithm>

namespace Znt
{
HeldSpanPlan::HeldSpanPlan(ZntLayer& owner) noexcept : layer(owner), epochReader(owner), renderEpochs(owner) {}

void HeldSpanPlan::make(Tolvane::IVoiceManager& manager) noexcept
{
    planEpoch = 0;
    const std::uint64_t epoch = layer.getRenderEpoch();
    const int n = manager.getNumActiveVoices();
    if (epoch == 0 || n < 1 || n > HeldSpanSources::kCapacity)
        return;
    heldSources.reset();
    int effectCount = 0;
    int frames = layer.getScratchBuffers() != nullptr ? layer.getScratchBuffers()->getBlockSize() : 0;
    for (int i = 0; i < n; ++i)
    {
        auto* voice = static_cast<LayerVoice*>(manager.getVoice(i));
        HeldSpanOutput out;
        if (voice == nullptr || voice->isMarkedFinished() || !voice->planHeldSpan(heldSources, epoch, out))
            return;
        const auto& effects = voice->getEffectVoices();
        Tolvane::IBlockSizeBuffers* scratch = voice->getHeldScratch();
        if (effectCount + static_cast<int>(effects.size()) > kHeldEffectCapacity)
            return;
        const int firstEffect = effectCount;
        bool lanes = !effects.empty() && ILayerHost::getLaneRendersAllowed();
        bool frameLanes = lanes;
        for (ZntPlugin::ZntVoice* effect : effects)
        {
            ZntPlugin::ZntVoice::HeldEffect h = effect->getHeldEffect(epoch);
            if (h.render == nullptr)
                h = {&renderEffectVoice, effect};
            lanes = lanes && h.lanes != nullptr;
            frameLanes = frameLanes && h.lanes != nullptr && h.frameInLanes != nullptr;
            heldEffects[static_cast<std::size_t>(effectCount++)] = h;
        }
        heldMixes[static_cast<std::size_t>(i)] = {voice,
                                                  out,
                                                  voice->getHeldTarget(),
                                                  voice->getHeldTarget() + 0.0f,
                                                  effects.empty() ? nullptr : &effects,
                                                  firstEffect,
                                                  scratch,
                                                  {scratch != nullptr ? scratch->getChannel(0) : nullptr,
                                                   scratch != nullptr ? scratch->getChannel(1) : nullptr},
                                                  false,
                                                  lanes,
                                                  frameLanes};
        if ((out.mono == nullptr && (out.left == nullptr || out.right == nullptr)) || voice->getHeldScratch() == nullptr)
            return;
        frames = std::min(frames, out.maxFrames);
    }
    heldStepping = true; // the first held span sorts the voices
    heldMonoOnly = true;
    heldStereoOnly = true;
    heldFrameLanes = false;
    heldAllFrameLanes = n >= 2 && n <= ZntPlugin::ZntVoice::HeldEffect::maxLaneVoices;
    for (int i = 0; i < n; ++i)
    {
        const HeldMix& m = heldMixes[static_cast<std::size_t>(i)];
        heldMonoOnly = heldMonoOnly && m.effects == nullptr && m.output.mono != nullptr;
        heldStereoOnly = heldStereoOnly && m.effects == nullptr && m.output.mono == nullptr;
        heldFrameLanes = heldFrameLanes || m.frameLanes;
        heldAllFrameLanes = heldAllFrameLanes && m.frameLanes;
        const auto at = static_cast<std::size_t>(i);
        heldMonos[at] = m.output.mono;
        heldLefts[at] = m.output.left;
        heldRights[at] = m.output.right;
        heldGainsLeft[at] = m.output.gainLeft;
        heldGainsRight[at] = m.output.gainRight;
        heldLevels[at] = m.gain;
        const std::size_t chain = m.effects != nullptr && m.effects->size() <= kFrameStages ? m.effects->size() : 0;
        for (std::size_t stage = 0; stage < kFrameStages; ++stage)
        {
            const ZntPlugin::ZntVoice::HeldEffect* h = stage < chain ? &heldEffects[static_cast<std::size_t>(m.firstEffect) + stage] : nullptr;
            heldStageLanes[stage][at] = h != nullptr ? h->lanes : nullptr;
            heldStageContexts[stage][at] = h != nullptr ? h->context : nullptr;
            heldStageFrames[stage][at] = h != nullptr ? h->frameInLanes : nullptr;
        }
    }
    // Whether every voice of the plan runs the same chain in lanes: then any of its runs of
    // voices kept in lanes shares each stage's lanes without a look at each voice.
    heldStagesShared = heldStageLanes[0][0] != nullptr;
    for (int i = 1; i < n && heldStagesShared; ++i)
        for (std::size_t stage = 0; stage < kFrameStages; ++stage)
            heldStagesShared = heldStagesShared && heldStageLanes[stage][static_cast<std::size_t>(i)] == heldStageLanes[stage][0];
    planListChanges = manager.getListChanges();
    heldMixCount = n;
    planManager = &manager;
    planFrames = frames;
    planEpoch = epoch;
}

void HeldSpanPlan::mixHeldLanes(int first, int end, float* outL, float* outR, int k) noexcept
{
    constexpr int laneVoices = ZntPlugin::ZntVoice::HeldEffect::maxLaneVoices;
    const int count = end - first;
    float* pairs[laneVoices][2];
    float* lefts[laneVoices];
    float* rights[laneVoices];
    const ZntPlugin::ZntVoice::HeldEffect* effects[laneVoices];
    std::size_t sizes[laneVoices];
    float levels[laneVoices];
    bool mono = true;
    for (int v = 0; v < count; ++v)
    {
        lefts[v] = pairs[v][0] = laneWork[static_cast<std::size_t>(v)][0].data();
        rights[v] = pairs[v][1] = laneWork[static_cast<std::size_t>(v)][1].data();
        const HeldMix& m = heldMixes[static_cast<std::size_t>(first + v)];
        effects[v] = &heldEffects[static_cast<std::size_t>(m.firstEffect)];
        sizes[v] = m.effects->size();
        levels[v] = m.gain;
        mono = mono && m.output.mono != nullptr;
    }
    const auto from = static_cast<std::size_t>(first);
    for (int at = 0; at < k; at += kLaneFrames)
    {
        const int c = std::min(kLaneFrames, k - at);
        if (mono)
            SpanKernels::monoPairs(heldMonos.data() + from, at, heldGainsLeft.data() + from, heldGainsRight.data() + from, count, lefts,
                                   rights, c);
        else
            for (int v = 0; v < count; ++v)
            {
                const HeldSpanOutput& o = heldMixes[static_cast<std::size_t>(first + v)].output;
                if (o.mono != nullptr)
                    SpanKernels::monoPair(o.mono + at, o.gainLeft, o.gainRight, lefts[v], rights[v], c);
                else
                {
                    std::copy(o.left + at, o.left + at + c, lefts[v]);
                    std::copy(o.right + at, o.right + at + c, rights[v]);
                }
            }
        renderEffectStages(effects, sizes, pairs, count, c);
        // Plain voices: mixed at their targets by the layer, as those without effects are; all
        // voices in one pass, each output sample summed voice after voice.
        SpanKernels::addStereoVoices(lefts, rights, levels, count, outL + at, outR + at, c);
        for (int v = 0; v < count; ++v)
            heldMixes[static_cast<std::size_t>(first + v)].voice->setLastOutput(lefts[v][c - 1] * levels[v], rights[v][c - 1] * levels[v]);
    }
}

[[gnu::always_inline]] inline void HeldSpanPlan::addHeldVoiceFrame(const HeldMix& m, float* outL, float* outR, float& left, float& right) noexcept
{
    if (!m.plain && m.effects == nullptr && m.output.mono != nullptr)
    {
        // A level still ramping over its control block: mixHeldMono's one frame.
        m.voice->mixHeldMonoFrame(m.output.mono[0], m.output.gainLeft, m.output.gainRight, layer.framesToTickOr(1), left, right);
        return;
    }
    if (!m.plain)
    {
        outL[0] = left;
        outR[0] = right;
        mixHeldPair(m, outL, outR, 1);
        left = outL[0];
        right = outR[0];
        return;
    }
    float a = 0.0f;
    float b = 0.0f;
    if (const float* mono = m.output.mono)
    {
        a = 0.0f + m.output.gainLeft * mono[0];
        b = 0.0f + m.output.gainRight * mono[0];
    }
    else
    {
        a = m.output.left[0];
        b = m.output.right[0];
    }
    if (m.effects != nullptr)
    {
        float* work[2] = {m.work[0], m.work[1]};
        work[0][0] = a;
        work[1][0] = b;
        renderHeldEffects(m, work, 1);
        a = work[0][0];
        b = work[1][0];
    }
    addHeldFrame(m, a, b, left, right);
}

void HeldSpanPlan::renderHeldFrameInLanes(float* outL, float* outR) noexcept
{
    constexpr int laneVoices = ZntPlugin::ZntVoice::HeldEffect::maxLaneVoices;
    const int n = heldMixCount;
    float left = 0.0f;
    float right = 0.0f;
    if (heldAllFrameLanes && !heldStepping)
    {
        // The common case: every voice plain (none stepping) and kept in lanes, one run of them.
        mixHeldLanesFrame(0, n, left, right);
        outL[0] = left;
        outR[0] = right;
        return;
    }
    for (int i = 0; i < n; ++i)
    {
        const HeldMix& m = heldMixes[static_cast<std::size_t>(i)];
        if (m.plain && m.frameLanes)
        {
            int end = i + 1;
            while (end < n && end - i < laneVoices && heldMixes[static_cast<std::size_t>(end)].plain
                   && heldMixes[static_cast<std::size_t>(end)].frameLanes)
                ++end;
            if (end - i > 1)
            {
                mixHeldLanesFrame(i, end, left, right);
                i = end - 1;
                continue;
            }
        }
        addHeldVoiceFrame(m, outL, outR, left, right);
    }
    outL[0] = left;
    outR[0] = right;
}

[[gnu::always_inline]] inline void HeldSpanPlan::pairsOfLaneFrame(const ZntPlugin::ZntVoice::HeldEffect::LaneFrame& x, int count,
                                                                          float* (*pairs)[2]) noexcept
{
    for (int v = 0; v < count; ++v)
        for (std::size_t ch = 0; ch < 2; ++ch)
        {
            pairs[v][ch] = laneWork[static_cast<std::size_t>(v)][ch].data();
            pairs[v][ch][0] = x[ch][v];
        }
}

[[gnu::always_inline]] inline void HeldSpanPlan::laneFrameOfPairs(float* const (*pairs)[2], int count,
                                                                          ZntPlugin::ZntVoice::HeldEffect::LaneFrame& x) noexcept
{
    for (int v = 0; v < count; ++v)
        for (std::size_t ch = 0; ch < 2; ++ch)
            x[ch][v] = pairs[v][ch][0];
}

[[gnu::always_inline]] inline void HeldSpanPlan::runLaneFrameStage(std::size_t stage, std::size_t from, int count, ZntPlugin::ZntVoice::HeldEffect::LaneFrame& x) noexcept
{
    constexpr int laneVoices = ZntPlugin::ZntVoice::HeldEffect::maxLaneVoices;
    void* const* contexts = heldStageContexts[stage].data() + from;
    if (const auto frameInLanes = heldStageFrames[stage][from]; frameInLanes != nullptr && frameInLanes(contexts, count, x))
        return;
    float* pairs[laneVoices][2];
    float** group[laneVoices];
    pairsOfLaneFrame(x, count, pairs);
    for (int v = 0; v < count; ++v)
        group[v] = pairs[v];
    heldStageLanes[stage][from](contexts, group, count, 1);
    laneFrameOfPairs(pairs, count, x);
}

void HeldSpanPlan::mixHeldLanesFrame(int first, int end, float& left, float& right) noexcept
{
    constexpr int laneVoices = ZntPlugin::ZntVoice::HeldEffect::maxLaneVoices;
    const int count = end - first;
    const auto from = static_cast<std::size_t>(first);
    alignas(32) ZntPlugin::ZntVoice::HeldEffect::LaneFrame x = {};
    for (int v = 0; v < count; ++v)
    {
        const std::size_t at = from + static_cast<std::size_t>(v);
        if (const float* mono = heldMonos[at])
        {
            x[0][v] = 0.0f + heldGainsLeft[at] * mono[0];
            x[1][v] = 0.0f + heldGainsRight[at] * mono[0];
        }
        else
        {
            x[0][v] = heldLefts[at][0];
            x[1][v] = heldRights[at][0];
        }
    }
    // The common case: a chain of one or two effects each, every stage in the same lanes (their
    // contexts side by side in the plan).
    const auto lanes = heldStageLanes[0][from];
    const auto then = heldStageLanes[1][from];
    bool shared = heldStagesShared;
    if (!shared)
    {
        shared = lanes != nullptr;
        for (int v = 1; v < count && shared; ++v)
            shared = heldStageLanes[0][from + static_cast<std::size_t>(v)] == lanes && heldStageLanes[1][from + static_cast<std::size_t>(v)] == then;
    }
    if (shared)
    {
        runLaneFrameStage(0, from, count, x);
        if (then != nullptr)
            runLaneFrameStage(1, from, count, x);
    }
    else
    {
        float* pairs[laneVoices][2];
        const ZntPlugin::ZntVoice::HeldEffect* effects[laneVoices] = {};
        std::size_t sizes[laneVoices] = {};
        for (int v = 0; v < count; ++v)
        {
            const HeldMix& m = heldMixes[from + static_cast<std::size_t>(v)];
            effects[v] = &heldEffects[static_cast<std::size_t>(m.firstEffect)];
            sizes[v] = m.effects->size();
        }
        pairsOfLaneFrame(x, count, pairs);
        renderEffectStages(effects, sizes, pairs, count, 1);
        laneFrameOfPairs(pairs, count, x);
    }
    // The sums in registers: the voices' stores of their last outputs cannot reach them.
    float l = left;
    float r = right;
    for (int v = 0; v < count; ++v)
    {
        // addHeldFrame's mix, the levels side by side.
        const std::size_t at = from + static_cast<std::size_t>(v);
        const float a = x[0][v] * heldLevels[at];
        const float b = x[1][v] * heldLevels[at];
        heldMixes[at].voice->setLastOutput(a, b);
        l += a;
        r += b;
    }
    left = l;
    right = r;
}

void HeldSpanPlan::renderEffectStages(const ZntPlugin::ZntVoice::HeldEffect* const* effects, const std::size_t* sizes,
                                             float* (*pairs)[2], int count, int frames) noexcept
{
    constexpr int laneVoices = ZntPlugin::ZntVoice::HeldEffect::maxLaneVoices;
    std::size_t stages = 0;
    for (int v = 0; v < count; ++v)
        stages = std::max(stages, sizes[v]);
    // Each voice's effects run in their order; the voices are independent of each other.
    for (std::size_t e = 0; e < stages; ++e)
    {
        // The common case first: every voice's effect at this stage shares the lanes of the first.
        bool shared = count > 1 && e < sizes[0] && effects[0][e].lanes != nullptr;
        for (int v = 1; v < count && shared; ++v)
            shared = e < sizes[v] && effects[v][e].lanes == effects[0][e].lanes;
        if (shared)
        {
            void* contexts[laneVoices];
            float** group[laneVoices];
            for (int v = 0; v < count; ++v)
            {
                contexts[v] = effects[v][e].context;
                group[v] = pairs[v];
            }
            effects[0][e].lanes(contexts, group, count, frames);
            continue;
        }
        bool done[laneVoices] = {};
        for (int v = 0; v < count; ++v)
        {
            if (done[v] || e >= sizes[v])
                continue;
            const ZntPlugin::ZntVoice::HeldEffect& h = effects[v][e];
            void* contexts[laneVoices];
            float** group[laneVoices];
            int n = 0;
            for (int w = v; w < count; ++w)
            {
                if (done[w] || e >= sizes[w] || effects[w][e].lanes != h.lanes)
                    continue;
                done[w] = true;
                contexts[n] = effects[w][e].context;
                group[n++] = pairs[w];
            }
            if (n == 1)
                h.render(h.context, pairs[v], frames);
            else
                h.lanes(contexts, group, n, frames);
        }
    }
}

void HeldSpanPlan::renderEffectsAhead(Tolvane::IVoiceManager& manager, int k) noexcept
{
    constexpr int laneVoices = ZntPlugin::ZntVoice::HeldEffect::maxLaneVoices;
    Tolvane::IBlockSizeBuffers* scratch = layer.getScratchBuffers();
    if (!ILayerHost::getLaneRendersAllowed() || layer.getRenderEpoch() == 0 || scratch == nullptr)
        return;
    LayerVoice* members[laneVoices];
    std::size_t sizes[laneVoices];
    int count = 0;
    const auto renderGroup = [&] {
        if (count >= 2)
        {
            float* pairs[laneVoices][2];
            const ZntPlugin::ZntVoice::HeldEffect* effects[laneVoices];
            for (int v = 0; v < count; ++v)
            {
                members[v]->renderSourcesAhead(layer.spanSerial, k, *scratch);
                pairs[v][0] = members[v]->aheadChannel(0);
                pairs[v][1] = members[v]->aheadChannel(1);
                effects[v] = aheadEffects[static_cast<std::size_t>(v)].data();
            }
            renderEffectStages(effects, sizes, pairs, count, k);
        }
        count = 0;
    };
    for (int i = 0, n = manager.getNumActiveVoices(); i < n; ++i)
    {
        auto* voice = static_cast<LayerVoice*>(manager.getVoice(i));
        if (voice == nullptr || voice->getEffectVoices().empty() || !voice->canRenderAhead(k))
            continue;
        const auto& effects = voice->getEffectVoices();
        if (effects.size() > kAheadEffects)
            continue;
        bool lanes = true;
        for (std::size_t e = 0; e < effects.size() && lanes; ++e)
        {
            const ZntPlugin::ZntVoice::HeldEffect h = effects[e]->prepareSpan();
            lanes = h.lanes != nullptr && !effects[e]->getModule()->isBypassed();
            aheadEffects[static_cast<std::size_t>(count)][e] = h;
        }
        if (!lanes)
            continue;
        sizes[count] = effects.size();
        members[count++] = voice;
        if (count == laneVoices)
            renderGroup();
    }
    renderGroup();
}

void HeldSpanPlan::renderEffectVoice(void* voice, float** pair, int count) noexcept
{
    static_cast<ZntPlugin::ZntVoice*>(voice)->render(pair, pair, 0, count);
}

void HeldSpanPlan::mixHeldPair(const HeldMix& m, float* outL, float* outR, int k) noexcept
{
    const HeldSpanOutput& o = m.output;
    if (m.effects == nullptr && o.mono != nullptr)
    {
        m.voice->mixHeldMono(o.mono, o.gainLeft, o.gainRight, outL, outR, k);
        return;
    }
    const float* pair[2] = {o.left, o.right};
    if (m.effects != nullptr || o.mono != nullptr)
    {
        float* work[2] = {m.scratch->getChannel(0), m.scratch->getChannel(1)};
        for (int f = 0; f < k; ++f)
        {
            work[0][f] = o.mono != nullptr ? 0.0f + o.gainLeft * o.mono[f] : o.left[f];
            work[1][f] = o.mono != nullptr ? 0.0f + o.gainRight * o.mono[f] : o.right[f];
        }
        if (m.effects != nullptr)
            renderHeldEffects(m, work, k);
        pair[0] = work[0];
        pair[1] = work[1];
    }
    m.voice->mixHeld(pair[0], pair[1], outL, outR, k);
}

inline void HeldSpanPlan::addHeldFrame(const HeldMix& m, float a, float b, float& left, float& right) noexcept
{
    const float l = a * m.gain;
    const float r = b * m.gain;
    m.voice->setLastOutput(l, r);
    left += l;
    right += r;
}

bool HeldSpanPlan::voicesStillHold() const noexcept
{
    for (int i = 0; i < heldMixCount; ++i)
    {
        const LayerVoice& voice = *heldMixes[static_cast<std::size_t>(i)].voice;
        if (voice.isMarkedFinished() || !voice.heldWayStands())
            return false;
    }
    return true;
}

bool HeldSpanPlan::render(float** outputs, int p, int k) noexcept
{
    // What the caller checked (holds), and what the voice list's count of changes stands for.
    V3_FAST_PATH_EXPECTS(isCurrent() && k > 0 && k <= planFrames && heldMixCount > 0);
    V3_FAST_PATH_EXPECTS(voicesStillHold());
    const int n = heldMixCount;
    heldSources.run(k);
    float* outL = outputs[0] + p;
    float* outR = outputs[1] + p;
    // As the voices would: each mixes its oscillator's samples into its cleared pair, runs its
    // effects over the pair, then adds the pair at its level to the cleared output, one voice
    // after the other. A voice whose level still steps to its target after a tick mixes
    // through the voice; one that reached it stays there.
    if (k == 1 && heldMonoOnly && heldStepping)
    {
        // One-frame calls with levels still stepping (an envelope's block ramps): the sort below
        // and each voice's frame in one pass (a voice's sort reads only its own level).
        const int toTick = layer.framesToTickOr(1);
        bool stepping = false;
        float left = 0.0f;
        float right = 0.0f;
        for (int i = 0; i < n; ++i)
        {
            HeldMix& m = heldMixes[static_cast<std::size_t>(i)];
            m.plain = m.plain || m.voice->holdsHeldTarget();
            const float x = m.output.mono[0];
            if (m.plain)
                addHeldFrame(m, 0.0f + m.output.gainLeft * x, 0.0f + m.output.gainRight * x, left, right);
            else
            {
                stepping = true;
                m.voice->mixHeldMonoFrame(x, m.output.gainLeft, m.output.gainRight, toTick, left, right);
            }
        }
        heldStepping = stepping;
        outL[0] = left;
        outR[0] = right;
        return true;
    }
    if (heldMonoOnly && heldStepping && SpanKernels::wide(k))
    {
        // Mono outputs without effects, levels still stepping (an envelope's block ramps): the
        // sort below and each voice's level steps, then the mixes below, all voices at once (a
        // voice at its target steps by 0 from its gain, which leaves it as it is).
        bool stepping = false;
        for (int i = 0; i < n; ++i)
        {
            HeldMix& m = heldMixes[static_cast<std::size_t>(i)];
            m.plain = m.plain || m.voice->holdsHeldTarget();
            const auto at = static_cast<std::size_t>(i);
            rampLevels[at] = m.plain ? m.gain : m.voice->getLevel();
            rampSteps[at] = m.plain ? 0.0f : m.voice->heldStep(k);
            stepping = stepping || !m.plain;
        }
        heldStepping = stepping;
        SpanKernels::mixMonoVoicesRampAvx(heldMonos.data(), heldGainsLeft.data(), heldGainsRight.data(), rampLevels.data(), rampSteps.data(),
                                          n, outL, outR, k);
        for (int i = 0; i < n; ++i)
        {
            const HeldMix& m = heldMixes[static_cast<std::size_t>(i)];
            const float x = m.output.mono[k - 1];
            const float g = rampLevels[static_cast<std::size_t>(i)];
            const float l = (0.0f + m.output.gainLeft * x) * g;
            const float r = (0.0f + m.output.gainRight * x) * g;
            if (m.plain)
                m.voice->setLastOutput(l, r);
            else
                m.voice->endHeldRamp(g, l, r);
        }
        return true;
    }
    if (heldStepping)
    {
        heldStepping = false;
        for (int i = 0; i < n; ++i)
        {
            HeldMix& m = heldMixes[static_cast<std::size_t>(i)];
            m.plain = m.plain || m.voice->holdsHeldTarget();
            heldStepping = heldStepping || !m.plain;
        }
    }
    if (k == 1 && heldMonoOnly && !heldStepping)
    {
        // The common case of one-frame calls: mono outputs without effects, at their targets.
        float left = 0.0f;
        float right = 0.0f;
        for (int i = 0; i < n; ++i)
        {
            const HeldMix& m = heldMixes[static_cast<std::size_t>(i)];
            const float x = m.output.mono[0];
            addHeldFrame(m, 0.0f + m.output.gainLeft * x, 0.0f + m.output.gainRight * x, left, right);
        }
        outL[0] = left;
        outR[0] = right;
        return true;
    }
    if (k == 1 && heldStereoOnly && !heldStepping)
    {
        // The same for stereo outputs (the pair as the voice renders it).
        float left = 0.0f;
        float right = 0.0f;
        for (int i = 0; i < n; ++i)
        {
            const HeldMix& m = heldMixes[static_cast<std::size_t>(i)];
            addHeldFrame(m, m.output.left[0], m.output.right[0], left, right);
        }
        outL[0] = left;
        outR[0] = right;
        return true;
    }
    if (k == 1 && heldFrameLanes)
    {
        renderHeldFrameInLanes(outL, outR);
        return true;
    }
    if (k == 1)
    {
        float left = 0.0f;
        float right = 0.0f;
        for (int i = 0; i < n; ++i)
            addHeldVoiceFrame(heldMixes[static_cast<std::size_t>(i)], outL, outR, left, right);
        outL[0] = left;
        outR[0] = right;
        return true;
    }
    if (heldMonoOnly && !heldStepping && SpanKernels::wide(k))
    {
        // Every voice a mono output at its target, without effects: the mixes below, all voices
        // at once.
        SpanKernels::mixMonoVoicesAvx(heldMonos.data(), heldGainsLeft.data(), heldGainsRight.data(), heldLevels.data(), n, outL, outR, k);
        for (int i = 0; i < n; ++i)
        {
            const HeldMix& m = heldMixes[static_cast<std::size_t>(i)];
            const float x = m.output.mono[k - 1];
            m.voice->setLastOutput((0.0f + m.output.gainLeft * x) * m.gain, (0.0f + m.output.gainRight * x) * m.gain);
        }
        return true;
    }
    if (heldStereoOnly && !heldStepping && SpanKernels::wide(k))
    {
        // The same for stereo outputs.
        SpanKernels::mixStereoVoicesAvx(heldLefts.data(), heldRights.data(), heldLevels.data(), n, outL, outR, k);
        for (int i = 0; i < n; ++i)
        {
            const HeldMix& m = heldMixes[static_cast<std::size_t>(i)];
            m.voice->setLastOutput(m.output.left[k - 1] * m.gain, m.output.right[k - 1] * m.gain);
        }
        return true;
    }
    SpanKernels::clear(outL, k);
    SpanKernels::clear(outR, k);
    constexpr int laneVoices = ZntPlugin::ZntVoice::HeldEffect::maxLaneVoices;
    for (int i = 0; i < n; ++i)
    {
        const HeldMix& m = heldMixes[static_cast<std::size_t>(i)];
        if (m.plain && m.lanes)
        {
            int end = i + 1;
            while (end < n && end - i < laneVoices && heldMixes[static_cast<std::size_t>(end)].plain
                   && heldMixes[static_cast<std::size_t>(end)].lanes)
                ++end;
            if (end - i > 1)
            {
                mixHeldLanes(i, end, outL, outR, k);
                i = end - 1;
                continue;
            }
        }
        if (!m.plain || m.effects != nullptr)
        {
            mixHeldPair(m, outL, outR, k);
            continue;
        }
        const float g = m.gain;
        const float* mono = m.output.mono;
        if (mono == nullptr)
        {
            SpanKernels::addScaled(m.output.left, outL, g, k);
            SpanKernels::addScaled(m.output.right, outR, g, k);
            m.voice->setLastOutput(m.output.left[k - 1] * g, m.output.right[k - 1] * g);
            continue;
        }
        SpanKernels::addMonoPair(mono, m.output.gainLeft, m.output.gainRight, g, outL, outR, k);
        const float x = mono[k - 1];
        m.voice->setLastOutput((0.0f + m.output.gainLeft * x) * g, (0.0f + m.output.gainRight * x) * g);
    }
    return true;
}
} // namespace Znt

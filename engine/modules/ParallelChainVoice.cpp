#include "engine/modules/ParallelChainVoice.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Znt
{
namespace
{
bool isAnalyzer(const ZntPlugin::ZntVoice& voice) noexcept
{
    return voice.getModule()->getPluginInfo().has(ZntPluginInfo::FLAG_ANALYZER);
}

void copySpan(const float* from, float* to, int frames) noexcept
{
    if (from != to)
        std::memmove(to, from, static_cast<std::size_t>(frames) * sizeof(float));
}

float clampUnit(float v) noexcept
{
    return std::clamp(v, -1.0f, 1.0f);
}
} // namespace

ParallelEffectChain::Voice::Voice(ParallelEffectChain* owner) : Base(owner), chain(owner)
{
}

void ParallelEffectChain::Voice::setParameter(int index, float value, float previousValue) noexcept
{
    switch (index)
    {
    case kDryWet: dezipper.setTarget(value); break;
    case kMode: routingMode = modeOf(value); break;
    case kSilentOut: silentOut = value > 0.5f; break;
    default: break;
    }
}

void ParallelEffectChain::Voice::clearState() noexcept
{
    feedback.fill(0.0f);
    Base::clearState();
    BypassFader& fader = chain->bypassFader();
    if (fader.isFading())
    {
        fader.settle();
        if (fader.target == 0.0f)
            chain->setBypassed(true);
    }
    dezipper.setSmoothingTime(chain->chainSettings().dryWetDezipperTime, chain->getSampleRate());
}

void ParallelEffectChain::Voice::applyModulation() noexcept
{
    ZntEffect::VoiceWithDryWetDezipper<ZntPlugin::ZntVoice>::applyModulation();
}

void ParallelEffectChain::Voice::linkSubVoices() noexcept
{
    Base::linkSubVoices();
    linkGlobalModulators(chain->getGlobalModulators());
}

bool ParallelEffectChain::Voice::render(float** inputs, float** outputs, int offset, int count) noexcept
{
    if (count <= 0)
        return true;

    int active = 0;
    for (ZntPlugin::ZntVoice* v : effectVoices)
    {
        ZntPlugin* module = v->getModule();
        if (!module->isBypassed())
            ++active;
        else if (module->processesWhenBypassed())
            v->renderBypassed(inputs, offset, count);
    }

    if (active == 0)
    {
        for (int c = 0; c < 2; ++c)
        {
            if (silentOut)
                std::fill_n(outputs[c] + offset, count, 0.0f);
            else
                copySpan(inputs[c] + offset, outputs[c] + offset, count);
        }
        BypassFader& fader = chain->bypassFader();
        if (fader.isFading())
        {
            fader.settle();
            if (fader.target == 0.0f)
                chain->setBypassed(true);
        }
        return true;
    }

    // The work buffers hold one block; a longer span is routed in block-sized chunks.
    const int capacity = std::max(chain->getWorkBuffers().getBlockSize(), 1);
    for (int done = 0; done < count;)
    {
        const int frames = std::min(capacity, count - done);
        float* in[2] = {inputs[0] + offset + done, inputs[1] + offset + done};
        float* out[2] = {outputs[0] + offset + done, outputs[1] + offset + done};
        renderChunk(in, out, frames, done);
        done += frames;
    }
    return true;
}

void ParallelEffectChain::Voice::renderChunk(float** in, float** out, int frames, int frame0) noexcept
{
    Tolvane::IBlockSizeBuffers& work = chain->getWorkBuffers();
    float* wet[2] = {work.getChannel(2), work.getChannel(3)};
    std::fill_n(wet[0], frames, 0.0f);
    std::fill_n(wet[1], frames, 0.0f);

    bool wetIsInput = false;
    switch (routingMode)
    {
    case kParallel:
        if (effectVoices.size() < 2)
            wetIsInput = !renderSerial(in, wet, frames);
        else
            renderParallel(in, wet, frames);
        break;
    case kSerial: wetIsInput = !renderSerial(in, wet, frames); break;
    case kFeedbackParallel:
    case kFeedbackSerial:
        if (effectVoices.size() == 2)
            renderFeedback(in, wet, frames);
        break;
    default: wetIsInput = true; break;
    }

    if (silentOut)
    {
        if (chain->chainSettings().silentMutesOutput)
        {
            std::fill_n(out[0], frames, 0.0f);
            std::fill_n(out[1], frames, 0.0f);
        }
        return;
    }
    mix(in, wetIsInput ? in : wet, out, frames, frame0);
}

void ParallelEffectChain::Voice::renderParallel(float** in, float** wet, int frames) noexcept
{
    Tolvane::IBlockSizeBuffers& work = chain->getWorkBuffers();
    float* scratch[2] = {work.getChannel(0), work.getChannel(1)};
    bool added = false;
    for (ZntPlugin::ZntVoice* v : effectVoices)
    {
        if (v->getModule()->isBypassed())
            continue;
        std::fill_n(scratch[0], frames, 0.0f);
        std::fill_n(scratch[1], frames, 0.0f);
        v->render(in, scratch, 0, frames);
        if (isAnalyzer(*v))
            continue;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < frames; ++i)
                wet[c][i] += scratch[c][i];
        added = true;
    }
    if (!added)
    {
        copySpan(in[0], wet[0], frames);
        copySpan(in[1], wet[1], frames);
    }
}

bool ParallelEffectChain::Voice::renderSerial(float** in, float** wet, int frames) noexcept
{
    // An analyzer renders into the scratch pair: rendered over the wet pair in place, it would
    // replace the signal it must leave alone.
    Tolvane::IBlockSizeBuffers& work = chain->getWorkBuffers();
    float* scratch[2] = {work.getChannel(0), work.getChannel(1)};
    float** current = in;
    for (ZntPlugin::ZntVoice* v : effectVoices)
    {
        if (v->getModule()->isBypassed())
            continue;
        if (isAnalyzer(*v))
        {
            v->render(current, scratch, 0, frames);
            continue;
        }
        v->render(current, wet, 0, frames);
        current = wet;
    }
    return current != in;
}

void ParallelEffectChain::Voice::renderFeedback(float** in, float** wet, int frames) noexcept
{
    ZntPlugin::ZntVoice* branch1 = effectVoices[0];
    ZntPlugin::ZntVoice* branch2 = effectVoices[1];
    const bool run1 = !branch1->getModule()->isBypassed();
    const bool run2 = !branch2->getModule()->isBypassed();
    const bool serial = routingMode == kFeedbackSerial;
    const float f1 = 2.0f * getModulatedValue(kFeedback1) - 1.0f;
    const float p7 = getModulatedValue(kFeedback1Mix);
    const float f2 = 2.0f * getModulatedValue(kFeedback2) - 1.0f;
    const float p9 = getModulatedValue(kFeedback2Mix);
    const float p10 = getModulatedValue(kFxMix);

    float in1[2];
    float out1[2];
    float in2[2];
    float out2[2];
    float* in1Pair[2] = {&in1[0], &in1[1]};
    float* out1Pair[2] = {&out1[0], &out1[1]};
    float* in2Pair[2] = {&in2[0], &in2[1]};
    float* out2Pair[2] = {&out2[0], &out2[1]};
    for (int i = 0; i < frames; ++i)
    {
        for (int c = 0; c < 2; ++c)
            in1[c] = in[c][i] + f1 * ((1.0f - p7) * feedback[c] + p7 * feedback[2 + c]);
        out1[0] = out1[1] = 0.0f;
        if (run1)
            branch1->render(in1Pair, out1Pair, 0, 1);
        for (int c = 0; c < 2; ++c)
            in2[c] = f2 * ((1.0f - p9) * feedback[2 + c] + p9 * feedback[c]) + (serial ? out1[c] : in[c][i]);
        out2[0] = out2[1] = 0.0f;
        if (run2)
            branch2->render(in2Pair, out2Pair, 0, 1);
        for (int c = 0; c < 2; ++c)
        {
            wet[c][i] = out2[c] * p10 + out1[c] * (1.0f - p10);
            feedback[c] = clampUnit(out1[c]);
            feedback[2 + c] = clampUnit(out2[c]);
        }
    }
}

void ParallelEffectChain::Voice::mix(float** in, float** wet, float** out, int frames, int frame0) noexcept
{
    const BypassFader& fader = chain->getBypassFader();
    const bool fading = fader.isFading();
    ZntEffect::DryWetDezipper& z = dezipper;
    const bool wasSettled = z.settled;

    if (wasSettled && !fading)
    {
        const float d = z.target;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < frames; ++i)
            {
                const float dry = in[c][i];
                out[c][i] = dry + (wet[c][i] - dry) * d;
            }
        return;
    }

    for (int i = 0; i < frames; ++i)
    {
        float d;
        if (wasSettled)
        {
            d = z.target;
        }
        else
        {
            d = z.step();
        }
        if (fading)
        {
            const float g = fader.levelAt(frame0 + i);
            d *= g * g;
        }
        for (int c = 0; c < 2; ++c)
        {
            const float dry = in[c][i];
            out[c][i] = dry + (wet[c][i] - dry) * d;
        }
    }
    if (!wasSettled)
        z.settle();
}
} // namespace Znt

// The animated reverb's signal path: preparation, the per-block modulation hand-off and the
// per-frame chain. Parameters and block-rate modulation are in AnimatedReverb.cpp.

#include "AnimatedReverb.h"

#include "dsp/core/GlideSnap.h"
#include "dsp/effects/dynamics/Compressor.h"
#include "dsp/effects/pitch/PitchShifter.h"

#include <algorithm>
#include <cmath>

namespace Olvex::J5M
{
bool AnimatedReverb::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    if (!info)
    {
        // Without a record only the buffers and lines are cleared; the sizes stay.
        for (int c = 0; c < 2; ++c)
            for (std::vector<float>* b : {&work[c], &pitchPairA[c], &pitchPairB[c], &delayOut[c], &delayLine[c]})
                std::fill(b->begin(), b->end(), 0.0f);
        return true;
    }
    for (J5Effect* e : {static_cast<J5Effect*>(shifterA.get()), static_cast<J5Effect*>(shifterB.get()),
                        static_cast<J5Effect*>(compressor.get())})
        e->setStreamInfo(info);
    compressor->setParameter(Compressor::ratio, 1.0f);
    compressor->setParameter(Compressor::output, 0.5f);
    compressor->setParameter(Compressor::threshold, 1.0f);
    compressor->setParameter(Compressor::attack, 0.3f);
    compressor->setParameter(Compressor::knee, 0.2f);

    // Sizes: assign keeps the storage when the length is unchanged, so a reset never allocates.
    const std::int64_t frames = chunkLimit();
    bufferFrames = frames;
    for (int c = 0; c < 2; ++c)
        for (std::vector<float>* b : {&work[c], &pitchPairA[c], &pitchPairB[c], &delayOut[c]})
            b->assign(static_cast<std::size_t>(frames), 0.0f);
    delayLength = std::max(1, static_cast<std::int32_t>(4.1f * sampleRate));
    preDelayLength = static_cast<std::int32_t>(0.25f * sampleRate) + 1;
    for (int c = 0; c < 2; ++c)
    {
        delayLine[c].assign(static_cast<std::size_t>(delayLength), 0.0f);
        preDelayLine[c].assign(static_cast<std::size_t>(preDelayLength), 0.0f);
    }
    updateTempoCache();
    tank.setSampleRate(sampleRate);
    reapplyParameters();
    modulate(0.0);

    for (int s = 0; s < 2; ++s)
        cutoffCurrent[s] = cutoffTarget[s];
    pitchFilterA.setLowpass(true, cutoffTarget[0], 0.7f, 1.0f, sampleRate);
    pitchFilterB.setLowpass(true, cutoffTarget[1], 0.7f, 1.0f, sampleRate);
    onsetHighPass.setHighpass(true, 800.0f, sampleRate);
    aniColourChanged = false;
    designColour(true);
    tank.clear();

    eqLowGain.snap();
    eqHighGain.snap();
    lowPassHz.snap();
    eqLowShelf.setBassShelf(true, 800.0f, eqLowGain.current, 0.7f, 1.0f, sampleRate);
    eqHighShelf.setTrebleShelf(true, 5000.0f, eqHighGain.current, 0.7f, 1.0f, sampleRate);
    highPassA.setHighpass(true, highPassHz, 0.7f, 1.0f, sampleRate);
    highPassB.copyFrom(highPassA, true);
    highPassFade = 0.0f;
    highPassStep = 1.0f / (0.01f * sampleRate);
    lowPassFilter.setOnePoleLowpass(true, lowPassHz.current, sampleRate);
    for (Biquad* b : {&colourHighPass, &colourLowPass, &colourShelf, &pitchFilterB})
        b->setSampleRate(0.0f);

    for (Smooth* s : {&pitchDry, &pitchA, &pitchB, &mixGain, &widthGain, &outputGain, &makeUp, &plainWeight, &colourWeight})
        s->snap();
    shapeGainA = shapeGainB = 1.0f;
    limiterAttack = 1.0f - std::exp(-148.41316f * inverseSampleRate);
    limiterRelease = 1.0f - std::exp(-66.68632f * inverseSampleRate);
    limiterEnvelope = 0.0f;
    makeUpOnset.restart(sampleRate);

    delayFadeStep = 1.0f / (0.08f * sampleRate);
    delayFade = preDelayFade = 0.0f;
    delayPreviousLength = delayCurrentLength = delayTargetLength;
    delayFeedbackValue.snap();
    delayDry.snap();
    delayWet.snap();
    delayWrite = preDelayWrite = 0;
    lfoPhase = animationPhase = animationReadPhase = 0.0f;

    peakRelease = 1.0f - std::exp(-11.023172f * inverseSampleRate);
    fastCoefficient = 1.0f - std::exp(-403.4288f * inverseSampleRate);
    slowCoefficient = 1.0f - std::exp(-95.58347f * inverseSampleRate);
    slowEnvelope = fastEnvelope = 0.0f;
    peakFollower = 1.0f;
    glideGrid.reset();
    controlGrid.reset();
    cutoffGlide = onePoleCoefficient(640.0f * inverseSampleRate);
    triggerIndicator.store(0.0f, std::memory_order_relaxed);
    triggerHold.store(0, std::memory_order_relaxed);
    onsetRatio.store(0.0f, std::memory_order_relaxed);
    outputMeter[0].clear();
    outputMeter[1].clear();
    preDelayPrevious = preDelayCurrent = preDelayTarget;
    return true;
}

void AnimatedReverb::snapForSilence() noexcept
{
    for (Smooth* s : {&pitchDry, &pitchA, &pitchB, &mixGain, &widthGain, &outputGain, &makeUp, &plainWeight, &colourWeight,
                      &eqLowGain, &eqHighGain, &lowPassHz, &delayFeedbackValue, &delayDry, &delayWet})
        s->snap();
    delayPreviousLength = delayCurrentLength = delayTargetLength;
    preDelayPrevious = preDelayCurrent = preDelayTarget;
    outputMeter[0].clear();
    outputMeter[1].clear();
    makeUpOnset.restart(sampleRate);
}

void AnimatedReverb::advancePhases(std::int64_t frames) noexcept
{
    const PhaseSteps step = phaseSteps();
    for (std::int64_t i = 0; i < frames; ++i)
        stepPhases(step);
}

void AnimatedReverb::detectOnset(float inL, float inR, float& largest) noexcept
{
    float x = (inL + inR) * 0.5f, unused = 0.0f;
    onsetHighPass.processStereo(&x, &unused, x, 0.0f);
    if (x > peakFollower)
        peakFollower = x;
    else
        peakFollower += (x - peakFollower) * peakRelease;
    fastEnvelope += (peakFollower - fastEnvelope) * fastCoefficient;
    slowEnvelope += (peakFollower - slowEnvelope) * slowCoefficient;
    if (fastEnvelope > slowEnvelope)
    {
        const float q = slowEnvelope > 0.0f ? fastEnvelope / slowEnvelope : triggerThreshold + 1.0f;
        largest = std::max(largest, q);
        if (q > triggerThreshold)
        {
            lfoPhase = 0.0f;
            slowEnvelope = fastEnvelope;
            triggerHold.store(5, std::memory_order_relaxed);
            triggerIndicator.store(1.0f, std::memory_order_release);
        }
    }
}

void AnimatedReverb::delayFrame(float& l, float& r, float& outL, float& outR) noexcept
{
    const float dry = delayDry.advance(), wet = delayWet.advance(), fb = delayFeedbackValue.advance();
    delayFade += delayFadeStep;
    if (delayFade > 1.0f)
    {
        delayFade = 0.0f;
        delayPreviousLength = delayCurrentLength;
        delayCurrentLength = delayTargetLength;
    }
    const auto at = [this](const std::vector<float>& line, std::int32_t d) {
        return line[static_cast<std::size_t>((delayWrite - d + delayLength) % delayLength)];
    };
    float read[2];
    for (int c = 0; c < 2; ++c)
        read[c] = at(delayLine[c], delayPreviousLength) * (1.0f - delayFade) + at(delayLine[c], delayCurrentLength) * delayFade;
    const auto w = static_cast<std::size_t>(delayWrite);
    if (!delayCrossed)
    {
        delayLine[0][w] = l + fb * read[0];
        delayLine[1][w] = r + fb * read[1];
    }
    else
    {
        delayLine[0][w] = l + fb * read[1];
        delayLine[1][w] = routing == routeDry ? read[0] : fb * read[0];
    }
    if (++delayWrite >= delayLength)
        delayWrite = 0;
    if (routing == routeDry || routing == routePitched)
    {
        outL = read[0] * wet;
        outR = read[1] * wet;
        l *= dry;
        r *= dry;
    }
    else
    {
        l = l * dry + read[0] * wet;
        r = r * dry + read[1] * wet;
    }
}

void AnimatedReverb::renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    const int n = static_cast<int>(frames);
    float* outL = out[0] + offset;
    float* outR = out[1] + offset;
    if (frames > bufferFrames)
    {
        // Not prepared for this size (no setStreamInfo yet): silence instead of an overrun.
        std::fill_n(outL, n, 0.0f);
        std::fill_n(outR, n, 0.0f);
        return;
    }
    const std::uint64_t startFlags = *flags;
    if (silenceTail(flags, frames))
    {
        // A pending tank change (fade out, apply, fade in) keeps rendering even on silence.
        if (tank.isIdle())
        {
            // The LFO, the animation and the tank's modulation run on through the silent frames,
            // their steps computed on the control grid as while rendering; the glides land on
            // what the grid last computed. So after a pause they stand where the frames since the
            // reset put them, whatever calls they came in.
            const double position = streamInfo ? chunkSongPosition() - streamInfo->barStart : 0.0;
            const double beatsPerFrame = streamInfo ? streamInfo->beatsPerSample : 0.0;
            controlGrid.split(frames, NoGridWork{}, [&](std::int64_t start, std::int64_t length) {
                if (controlGrid.atBoundary())
                    modulate(position + static_cast<double>(start) * beatsPerFrame);
                advancePhases(length);
                tank.advanceModulation(static_cast<int>(length));
                // The pitch filters' cutoff glide steps on its grid and their coefficients
                // glide after it, as while rendering.
                glideGrid.split(
                    length, [this] { pitchCutoffStep(); },
                    [this](std::int64_t, std::int64_t count) {
                        for (std::int64_t i = 0; i < count; ++i)
                        {
                            pitchFilterA.glide();
                            pitchFilterB.glide();
                        }
                    });
            });
            snapForSilence();
            return;
        }
        snapForSilence();
        *flags &= ~xvProcessFlags::outputSilent;
    }
    const float* inL = in[0] + offset;
    const float* inR = in[1] + offset;

    if (aniColourChanged)
    {
        aniColourChanged = false;
        designColour(false);
    }
    const double position = streamInfo ? chunkSongPosition() - streamInfo->barStart : 0.0;
    const double beatsPerFrame = streamInfo ? streamInfo->beatsPerSample : 0.0;
    controlGrid.split(
        n, NoGridWork{},
        [&](std::int64_t start, std::int64_t length) {
            const auto done = static_cast<int>(start);
            renderSegment(inL + done, inR + done, outL + done, outR + done, static_cast<int>(length), position + done * beatsPerFrame,
                          done == 0);
        },
        [this] { tank.endOfBlock(); });
    float peak[2] = {};
    for (int i = 0; i < n; ++i)
    {
        peak[0] = std::max(peak[0], std::fabs(outL[i]));
        peak[1] = std::max(peak[1], std::fabs(outR[i]));
    }
    outputMeter[0].raise(peak[0]);
    outputMeter[1].raise(peak[1]);
    restartTailIfSounding(startFlags, out, frames, offset);
}

void AnimatedReverb::pitchCutoffStep() noexcept
{
    Biquad* filters[2] = {&pitchFilterA, &pitchFilterB};
    for (int s = 0; s < 2; ++s)
        if (cutoffCurrent[s] != cutoffTarget[s])
        {
            cutoffCurrent[s] += (cutoffTarget[s] - cutoffCurrent[s]) * cutoffGlide;
            snapWhenClose(cutoffCurrent[s], cutoffTarget[s]);
            filters[s]->setLowpass(false, cutoffCurrent[s], 0.7f, 1.0f, sampleRate);
        }
}

void AnimatedReverb::renderSegment(const float* inL, const float* inR, float* outL, float* outR, int n, double position,
                                   bool blockStart) noexcept
{
    const auto frames = static_cast<std::int64_t>(n);
    // The onset detector runs per frame ahead of the LFO step of that frame; the first frame's
    // onset is seen by the modulation of a grid boundary.
    const bool detecting = lfoModeIndex == lfoTriggered || lfoModeIndex == envelopeTriggered;
    float largest = onsetRatio.load(std::memory_order_relaxed);
    const float largestBefore = largest;
    if (detecting)
        detectOnset(inL[0], inR[0], largest);
    if (controlGrid.atBoundary())
        modulate(position);
    for (Smooth* s : {&pitchDry, &pitchA, &pitchB, &mixGain, &widthGain, &outputGain, &makeUp, &plainWeight, &colourWeight,
                      &eqLowGain, &eqHighGain, &lowPassHz, &delayFeedbackValue, &delayDry, &delayWet})
        s->begin(smoothingFactor);

    float* wL = work[0].data();
    float* wR = work[1].data();
    std::copy_n(inL, n, wL);
    std::copy_n(inR, n, wR);
    std::fill_n(delayOut[0].data(), n, 0.0f);
    std::fill_n(delayOut[1].data(), n, 0.0f);

    if (routing == routeDry)
        for (int i = 0; i < n; ++i)
            delayFrame(wL[i], wR[i], delayOut[0][i], delayOut[1][i]);

    // Pitch stage: each shifter renders its own copy of the work pair in place.
    std::copy_n(wL, n, pitchPairA[0].data());
    std::copy_n(wR, n, pitchPairA[1].data());
    std::copy_n(wL, n, pitchPairB[0].data());
    std::copy_n(wR, n, pitchPairB[1].data());
    float* pairA[2] = {pitchPairA[0].data(), pitchPairA[1].data()};
    float* pairB[2] = {pitchPairB[0].data(), pitchPairB[1].data()};
    std::uint64_t innerFlags = 0;
    shifterA->process(pairA, pairA, frames, &innerFlags, 0);
    innerFlags = 0;
    shifterB->process(pairB, pairB, frames, &innerFlags, 0);
    for (int i = 0; i < n; ++i)
    {
        pitchFilterA.processStereoSmoothed(&pairA[0][i], &pairA[1][i], pairA[0][i], pairA[1][i]);
        pitchFilterB.processStereoSmoothed(&pairB[0][i], &pairB[1][i], pairB[0][i], pairB[1][i]);
        // The cutoff's step on its grid reaches the filters from the next frame on, within the
        // segment as across calls.
        if (glideGrid.frameStartsCell())
            pitchCutoffStep();
        const float d = pitchDry.advance(), a = pitchA.advance(), b = pitchB.advance();
        wL[i] = d * wL[i] + a * pairA[0][i] + b * pairB[0][i];
        wR[i] = d * wR[i] + a * pairA[1][i] + b * pairB[1][i];
        if (routing == routePitched)
            delayFrame(wL[i], wR[i], delayOut[0][i], delayOut[1][i]);
    }

    tank.processFrames(wL, wR, n);

    const PhaseSteps step = phaseSteps();
    const auto p = static_cast<float>(position);
    for (int i = 0; i < n; ++i)
    {
        if (detecting && i > 0)
            detectOnset(inL[i], inR[i], largest);
        stepPhases(step);
        const float mixNow = mixGain.advance(), plain = plainWeight.advance(), colour = colourWeight.advance();
        const float makeUpNow = makeUpOnset.apply(makeUp.advance()), outputNow = outputGain.advance(), widthNow = widthGain.advance();
        if (eqLowGain.current != eqLowGain.target)
            eqLowShelf.setBassShelf(false, 800.0f, eqLowGain.advance(), 0.7f, 1.0f, sampleRate);
        if (eqHighGain.current != eqHighGain.target)
            eqHighShelf.setTrebleShelf(false, 5000.0f, eqHighGain.advance(), 0.7f, 1.0f, sampleRate);
        highPassFade += highPassStep;
        if (highPassFade > 1.0f)
        {
            highPassA = highPassB;
            highPassB.setHighpass(true, highPassHz, 0.7f, 1.0f, sampleRate);
            highPassFade = 0.0f;
        }
        if (lowPassHz.current != lowPassHz.target)
            lowPassFilter.setOnePoleLowpass(false, lowPassHz.advance(), sampleRate);

        // Pre-delay: written first, so a length of 0 passes the sample through.
        preDelayFade += delayFadeStep;
        if (preDelayFade > 1.0f)
        {
            preDelayFade = 0.0f;
            preDelayPrevious = preDelayCurrent;
            preDelayCurrent = preDelayTarget;
        }
        float l = 0.0f, r = 0.0f;
        {
            const auto w = static_cast<std::size_t>(preDelayWrite);
            preDelayLine[0][w] = wL[i];
            preDelayLine[1][w] = wR[i];
            const auto at = [this](const std::vector<float>& line, std::int32_t d) {
                return line[static_cast<std::size_t>((preDelayWrite - d + preDelayLength) % preDelayLength)];
            };
            l = at(preDelayLine[0], preDelayPrevious) * (1.0f - preDelayFade) + at(preDelayLine[0], preDelayCurrent) * preDelayFade;
            r = at(preDelayLine[1], preDelayPrevious) * (1.0f - preDelayFade) + at(preDelayLine[1], preDelayCurrent) * preDelayFade;
            if (++preDelayWrite >= preDelayLength)
                preDelayWrite = 0;
        }
        eqHighShelf.processStereoSmoothed(&l, &r, l, r);
        eqLowShelf.processStereoSmoothed(&l, &r, l, r);
        float al = 0.0f, ar = 0.0f, bl = 0.0f, br = 0.0f;
        highPassA.processStereo(&al, &ar, l, r);
        highPassB.processStereo(&bl, &br, l, r);
        l = al * (1.0f - highPassFade) + bl * highPassFade;
        r = ar * (1.0f - highPassFade) + br * highPassFade;
        lowPassFilter.processOnePoleStereoSmoothed(&l, &r, l, r);
        float spareL = 0.0f, spareR = 0.0f;
        if (routing == routeReverb)
            delayFrame(l, r, spareL, spareR);

        float cl = 0.0f, cr = 0.0f;
        colourHighPass.processStereoSmoothed(&cl, &cr, l, r);
        colourLowPass.processStereoSmoothed(&cl, &cr, cl, cr);
        colourShelf.processStereoSmoothed(&cl, &cr, cl, cr);

        float phase = animationPhase;
        if (songLocked)
        {
            phase = std::fmod(p + static_cast<float>(i) * beatsPerSampleCache, aniDivision) / aniDivision;
            if (!(phase >= 0.0f))
                phase = phase < 0.0f ? phase + 1.0f : 0.0f;
        }
        if (i == 0 && blockStart)
            animationReadPhase = phase;
        const float gainA = (1.0f - shapeADepth) + shapeADepth * shapeValue(shapeA, phase);
        const float gainB = shapeBDepth * shapeValue(shapeB, phase);
        shapeGainA += (gainA - shapeGainA) * aniSmoothing;
        shapeGainB += (gainB - shapeGainB) * aniSmoothing;
        l = l * shapeGainA * plain + cl * shapeGainB * colour;
        r = r * shapeGainA * plain + cr * shapeGainB * colour;
        if (routing == routeReverbAni)
            delayFrame(l, r, spareL, spareR);

        l *= mixNow;
        r *= mixNow;
        const float mid = (l + r) * 0.5f, side = (l - r) * 0.5f * widthNow;
        l = mid + side;
        r = mid - side;

        const float dryL = inL[i], dryR = inR[i];
        if (compRoutingIndex == compSidechain)
        {
            compressor->processFrameKeyed(&l, &r, dryL * compPreGain, dryR * compPreGain);
            l *= makeUpNow;
            r *= makeUpNow;
            const float level = std::max(std::fabs(l), std::fabs(r));
            limiterEnvelope += (level - limiterEnvelope) * (level > limiterEnvelope ? limiterAttack : limiterRelease);
            if (limiterEnvelope > 0.5f)
            {
                const float g = 0.5f / limiterEnvelope;
                l *= g;
                r *= g;
            }
        }
        else if (compRoutingIndex == compReverb)
        {
            l *= compPreGain;
            r *= compPreGain;
            compressor->processFrame(&l, &r);
            l *= compPostGain * makeUpNow;
            r *= compPostGain * makeUpNow;
        }
        l = dryL * (1.0f - mixNow) + l + delayOut[0][i] * mixNow;
        r = dryR * (1.0f - mixNow) + r + delayOut[1][i] * mixNow;
        if (compRoutingIndex == compMix)
        {
            l *= compPreGain;
            r *= compPreGain;
            compressor->processFrame(&l, &r);
            l *= compPostGain * makeUpNow;
            r *= compPostGain * makeUpNow;
        }
        if (routing == routeMix)
            delayFrame(l, r, spareL, spareR);
        outL[i] = l * outputNow;
        outR[i] = r * outputNow;
    }
    if (largest != largestBefore && std::isfinite(largest))
        onsetRatio.store(largest, std::memory_order_relaxed);
}
} // namespace Olvex::J5M

// The signal path of the synth chains: input effects, pitch shifter, delay with its feedback
// path, reverb, wet equaliser, mixes, compressor, output equaliser and limiter.

#include "SynthChain.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Olvex::J5M
{
namespace
{
/** Sets the direct-form state w (w1, w2) of f's coefficients so that f goes on from the history
    h (the last input, the one before it, the last output, the one before it) as its difference
    equation would: the free response of the two forms agrees for two frames, so for all of
    them. A degenerate design keeps the state. */
void continueHistory(const Biquad& f, double* w, const double* h) noexcept
{
    const double b0 = f.b0, b1 = f.b1, b2 = f.b2, a1 = f.a1, a2 = f.a2;
    const double c1 = b1 - b0 * a1, c2 = b2 - b0 * a2;
    const double p0 = b1 * h[0] + b2 * h[1] - a1 * h[2] - a2 * h[3];
    const double p1 = b2 * h[0] - a1 * p0 - a2 * h[2];
    // c1 w1 + c2 w2 = p0 and (c2 - a1 c1) w1 - a2 c1 w2 = p1.
    const double det = -a2 * c1 * c1 - c2 * (c2 - a1 * c1);
    if (!(std::fabs(det) > 1e-30))
        return;
    const double x = (p0 * -a2 * c1 - c2 * p1) / det;
    const double y = (c1 * p1 - (c2 - a1 * c1) * p0) / det;
    if (std::isfinite(x) && std::isfinite(y))
    {
        w[0] = x;
        w[1] = y;
    }
}

/** One frame of f's coefficients on a direct-form state w held in double. */
double highPassFrame(const Biquad& f, double* w, double x) noexcept
{
    const double v = x - f.a1 * w[0] - f.a2 * w[1];
    const double y = f.b0 * v + f.b1 * w[0] + f.b2 * w[1];
    w[1] = w[0];
    w[0] = v;
    return y;
}
/** Read index of a tap T samples behind write position w on a line of L samples (a negative T
    reads from the other end). */
inline std::size_t tapIndex(std::int32_t w, std::int64_t t, std::int32_t length) noexcept
{
    // |t| < length and 0 <= w < length: one correction brings the index into the line.
    std::int64_t i = static_cast<std::int64_t>(w) - t;
    if (i < 0)
        i += length;
    else if (i >= length)
        i -= length;
    return static_cast<std::size_t>(i);
}

/** |u| - u^2 / 4 up to |u| = 2, flat at 1 beyond (knee 1), with the sign of u. */
inline float saturate(float y, float level) noexcept
{
    const float u = y / level;
    const float a = std::fabs(u);
    const float s = u < 0.0f ? -1.0f : 1.0f;
    float shaped = u;
    if (a > 2.0f)
        shaped = s;
    else if (a > 0.0f)
        shaped = s * ((-0.25f * a + 1.0f) * a);
    return shaped * level;
}
} // namespace

void SynthChain::process(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    if (frames != 0)
    {
        EffectFrame::process(in, out, frames, flags, offset);
        return;
    }
    std::uint64_t localFlags = 0;
    if (in && out && in[0] && in[1] && out[0] && out[1] && offset >= 0)
        renderBlock(in, out, 0, flags ? flags : &localFlags, offset);
}

void SynthChain::renderBlock(float** in, float** out, std::int64_t n, std::uint64_t* flags, std::int64_t offset) noexcept
{
    if (clearRequested)
    {
        clearRequested = false;
        for (int c = 0; c < 2; ++c)
        {
            std::fill(delayLine[c].begin(), delayLine[c].end(), 0.0f);
            std::fill(preDelayLine[c].begin(), preDelayLine[c].end(), 0.0f);
        }
    }
    const std::uint64_t startFlags = *flags;
    if (silenceTail(flags, n))
    {
        if (timesChanged)
            updateDelayTimes();
        snapSmoothed();
        settleCombinedMix();
        for (PeakMeter& meter : meters)
            meter.clear();
        return;
    }
    if (timesChanged)
        updateDelayTimes();
    if (n == 0)
    {
        *flags &= ~xvProcessFlags::inputSilent;
        return;
    }

    const float s = smoothingFactor;
    width.begin(widthTarget, s);
    for (int k = 0; k < 4; ++k)
        tapGain[k].begin(tapGainTarget[k], s);
    balanceL.begin(balanceLTarget, s);
    balanceR.begin(balanceRTarget, s);
    delayDryGain.begin(delayDryTarget, s);
    delayWetGain.begin(delayWetTarget, s);
    revDryGain.begin(revDryTarget, s);
    revWetGain.begin(revWetTarget, s);
    makeUp.begin(depthMakeUp * makeUpGain, s);
    outputGain.begin(outputGainTarget, s);
    outputWidth.begin(outputWidthTarget, s);
    lowShelfGain.begin(lowShelfTarget, s);
    highShelfGain.begin(highShelfTarget, s);
    lowpassFrequency.begin(lowpassTarget, s);
    wetBlend.begin(wetBlendTarget, s);
    feedbackAmount.begin(feedbackTarget, s);

    // Input stage: the seven input switches on the work pair, then a pitched copy. The embedded
    // effects never see silent input.
    const std::size_t bytes = static_cast<std::size_t>(n) * sizeof(float);
    std::memcpy(work[0].data(), in[0] + offset, bytes);
    std::memcpy(work[1].data(), in[1] + offset, bytes);
    float* workPair[2] = {work[0].data(), work[1].data()};
    for (int k = 0; k < 7; ++k)
    {
        std::uint64_t own = 0;
        switches[k].process(workPair, workPair, n, &own, 0);
    }
    std::memcpy(pitched[0].data(), work[0].data(), bytes);
    std::memcpy(pitched[1].data(), work[1].data(), bytes);
    float* pitchPair[2] = {pitched[0].data(), pitched[1].data()};
    std::uint64_t own = 0;
    pitch.process(pitchPair, pitchPair, n, &own, 0);

    delaySection(n, in[0] + offset, in[1] + offset);

    std::memcpy(reverb[0].data(), delayOut[0].data(), bytes);
    std::memcpy(reverb[1].data(), delayOut[1].data(), bytes);
    // The tank's change fade acts at the end of each run (its start, silent point and end), so
    // while a change is under way it runs a frame at a time and those steps fall on the same
    // frames whatever the host's calls; once idle the rest of the block runs at once.
    for (std::int64_t done = 0; done < n;)
    {
        const std::int64_t run = tank.changeFade.isIdle() ? n - done : 1;
        tank.process(reverb[0].data() + done, reverb[1].data() + done, static_cast<int>(run));
        done += run;
    }

    float* outL = out[0] + offset;
    float* outR = out[1] + offset;
    reverbSection(n, outL, outR);
    restartTailIfSounding(startFlags, out, n, offset);
    endOfBlock(n, outL, outR, flags);
}

void SynthChain::delaySection(std::int64_t n, const float* inL, const float* inR) noexcept
{
    const std::int32_t length = lineLength;
    float* lineL = delayLine[0].data();
    float* lineR = delayLine[1].data();
    const bool cross = tapMode == 2;
    const float tapWidthValue = stored(tapWidth);
    const float fs = sampleRate;
    float peakL = 0.0f, peakR = 0.0f;
    for (std::int64_t i = 0; i < n; ++i)
    {
        peakL = std::max(peakL, std::fabs(inL[i]));
        peakR = std::max(peakR, std::fabs(inR[i]));

        // Control tick: the triangle sweep of the resonance.
        if (controlGrid.frameStartsCell())
        {
            const double magnitude = sweepIncrement;
            sweepPhase += signedSweepIncrement < 0.0 ? -magnitude : magnitude;
            signedSweepIncrement = signedSweepIncrement < 0.0 ? -magnitude : magnitude;
            if (sweepPhase > 1.0)
            {
                sweepPhase = 1.0;
                signedSweepIncrement = -magnitude;
            }
            else if (sweepPhase < -1.0)
            {
                sweepPhase = -1.0;
                signedSweepIncrement = magnitude;
            }
            const float p = std::min(1.0f, std::max(0.0f, static_cast<float>(sweepPhase) * sweepDepth + resonancePosition));
            const float f = 100.0f * std::pow(100.0f, p);
            if (f != lastResonanceFrequency || resonance != lastResonance)
            {
                lastResonanceFrequency = f;
                lastResonance = resonance;
                peak.setPeak(false, f, std::sqrt(resonance), 0.8f, 1.0f, fs);
            }
        }

        // Tap times change at 80 ms boundaries and fade in over the next 80 ms.
        tapFade += crossfadeIncrement;
        if (tapFade > 1.0f)
        {
            tapFade = 0.0f;
            for (int k = 0; k < 3; ++k)
            {
                tapOutgoing[k] = tapCurrent[k];
                tapCurrent[k] = tapTarget[k];
            }
        }
        const float x = tapFade;
        const std::int32_t w = writePosition;
        float tapL[3], tapR[3];
        for (int k = 0; k < 3; ++k)
        {
            const std::size_t a = tapIndex(w, tapCurrent[k], length), b = tapIndex(w, tapOutgoing[k], length);
            tapL[k] = lineL[a] * x + lineL[b] * (1.0f - x);
            tapR[k] = lineR[a] * x + lineR[b] * (1.0f - x);
        }
        const float g1 = tapGain[0].advance(), g2 = tapGain[1].advance(), g3 = tapGain[2].advance(), g4 = tapGain[3].advance();
        float dL = tapL[1] * g1 + tapL[2] * g3;
        float dR = tapR[1] * g2 + tapR[2] * g4;
        writePosition = w + 1 >= length ? 0 : w + 1;
        if (cross)
        {
            const float m = (dL + dR) * 0.5f, d = (dL - dR) * 0.5f * tapWidthValue;
            dL = m + d;
            dR = m - d;
        }

        float xL = work[0][static_cast<std::size_t>(i)], xR = work[1][static_cast<std::size_t>(i)];
        const float pL = pitched[0][static_cast<std::size_t>(i)], pR = pitched[1][static_cast<std::size_t>(i)];
        if (pitchToDelay)
        {
            xL = xL * pitchDry + pL * pitchWet;
            xR = xR * pitchDry + pR * pitchWet;
        }

        // Input envelope: an instant-attack hold with release, smoothed.
        const float level = 3.0f * std::max(std::fabs(xR), std::fabs(xL) + 1e-8f);
        heldLevel = level > heldLevel ? level : heldLevel + (level - heldLevel) * envRelease;
        envelope += (heldLevel - envelope) * (heldLevel > envelope ? envAttack : envRelease);
        envelopeBuffer[static_cast<std::size_t>(i)] = envelope;

        if (autoClear)
        {
            const float y = transientHP.processOnePole((xL + xR) * 0.5f);
            transientHold = y > transientHold ? y : transientHold + (y - transientHold) * holdRelease;
            transientFast += (transientHold - transientFast) * fastCoefficient;
            transientSlow += (transientHold - transientSlow) * slowCoefficient;
            if (transientFast > transientSlow && transientSlow > 0.0001f && transientFast / transientSlow > clearThreshold)
            {
                transientSlow = transientFast;
                triggerValue.store(1.0f, std::memory_order_relaxed);
                triggerReads.store(5, std::memory_order_relaxed);
                gateHold = cross ? 2 * clearHoldTime : clearHoldTime;
                gateTarget = 0.0f;
            }
        }

        gateCurrent += (gateTarget - gateCurrent) * gateCoefficient;
        const float g = (envelope * envFdbkDepth + feedbackAmount.current) * gateCurrent;
        if (gateHold != 0 && --gateHold == 0)
            gateTarget = 1.0f;
        const float gain = g < 0.0f ? 0.001f : std::min(1.499f, g) + 0.001f;
        // The feedback path's fade-in after the reset glides per frame.
        glideFrame(startFade, 1.0f, smoothingFactor);

        float fL, fR;
        if (cross)
        {
            fL = (xL + tapR[0] * gain) * startFade;
            fR = tapL[0] * (gain * (1.0f / gain)) * startFade;
        }
        else
        {
            fL = (xL + tapL[0] * gain) * startFade;
            fR = (xR + tapR[0] * gain) * startFade;
        }
        feedbackLPState[0] += (fL - feedbackLPState[0]) * feedbackLPCoefficient;
        feedbackLPState[1] += (fR - feedbackLPState[1]) * feedbackLPCoefficient;
        float yL = feedbackLPState[0] * feedbackLPBlend + fL * (1.0f - feedbackLPBlend);
        float yR = feedbackLPState[1] * feedbackLPBlend + fR * (1.0f - feedbackLPBlend);
        peak.processStereoSmoothed(&yL, &yR, yL, yR);
        feedbackHP.processOnePoleStereoSmoothed(&yL, &yR, yL, yR);
        yL = saturate(yL, saturationLevel);
        yR = saturate(yR, saturationLevel);
        yL /= limiterScale;
        yR /= limiterScale;
        feedbackLimiter.processFrame(&yL, &yR);
        lineL[writePosition] = yL * limiterScale;
        lineR[writePosition] = yR * limiterScale;

        feedbackAmount.advance();
        const float dry = delayDryGain.advance();
        const std::size_t j = static_cast<std::size_t>(i);
        if (pitchToDelay)
        {
            delayDry[0][j] = dry * xL;
            delayDry[1][j] = dry * xR;
        }
        else
        {
            delayDry[0][j] = dry * (pitchWet * pL + pitchDry * xL);
            delayDry[1][j] = dry * (pitchWet * pR + pitchDry * xR);
        }
        const float wet = delayWetGain.advance();
        delayOut[0][j] = dL * wet + delayDry[0][j];
        delayOut[1][j] = dR * wet + delayDry[1][j];
    }
    publishedEnvelope.store(envelope, std::memory_order_relaxed);
    if (layout.meters)
    {
        meters[0].raise(peakL);
        meters[1].raise(peakR);
    }
}

void SynthChain::reverbSection(std::int64_t n, float* outL, float* outR) noexcept
{
    const float fs = sampleRate;
    const std::int32_t length = preDelayLength;
    float* preL = preDelayLine[0].data();
    float* preR = preDelayLine[1].data();
    const bool anyOn = delayOnFactor != 0.0f || reverbOnFactor != 0.0f;
    for (std::int64_t i = 0; i < n; ++i)
    {
        const std::size_t j = static_cast<std::size_t>(i);
        const float blend = wetBlend.advance();
        preDelayFade += crossfadeIncrement;
        if (preDelayFade > 1.0f)
        {
            preDelayFade = 0.0f;
            preDelayOutgoing = preDelayCurrent;
            preDelayCurrent = preDelayTarget;
        }
        const std::int32_t q = preDelayWrite;
        preL[q] = reverb[0][j];
        preR[q] = reverb[1][j];
        const std::size_t a = tapIndex(q, preDelayCurrent, length), b = tapIndex(q, preDelayOutgoing, length);
        const float y = preDelayFade;
        preDelayWrite = q + 1 >= length ? 0 : q + 1;

        const float revDry = revDryGain.advance(), revWet = revWetGain.advance();
        float rL = (preL[b] * (1.0f - y) + preL[a] * y) * revWet + (delayOut[0][j] - delayDry[0][j]) * revDry;
        float rR = (preR[b] * (1.0f - y) + preR[a] * y) * revWet + (delayOut[1][j] - delayDry[1][j]) * revDry;

        if (routing == 1) // Sidechain: the dry signal keys the compressor on the wet one
        {
            outputCompressor.processFrameKeyed(&rL, &rR, work[0][j] * inputGain, work[1][j] * inputGain);
            const float m = makeUpOnset.apply(makeUp.advance());
            rL *= m;
            rR *= m;
            const float l = std::max(std::fabs(rL), std::fabs(rR));
            sideEnvelope += (l - sideEnvelope) * (l > sideEnvelope ? sideAttack : sideRelease);
            if (sideEnvelope > 0.5f)
            {
                const float k = 1.0f / (2.0f * sideEnvelope);
                rL *= k;
                rR *= k;
            }
        }
        else if (routing == 2) // Del+Rev
        {
            rL *= inputGain;
            rR *= inputGain;
            outputCompressor.processFrame(&rL, &rR);
            const float m = makeUpOnset.apply(makeUp.advance()) * attenuation;
            rL *= m;
            rR *= m;
        }

        // Wet EQ: the shelves are redesigned only while their gains glide, the low-pass while its
        // frequency glides, the high-pass renewed every 10 ms and faded in over the old one. The
        // renewed design takes the state that continues the filter's last inputs and outputs
        // (renewed from a cleared state every 10 ms, it settled again and again: a 100 Hz ripple
        // on a held bass tone, and a move stepped 1300 times as sharply at 192 kHz). Its state is
        // held in double (see hpState).
        if (lowShelfGain.current != lowShelfTarget)
            lowShelf.setBassShelf(false, 800.0f, lowShelfGain.advance(), 0.25f, 1.0f, fs);
        if (highShelfGain.current != highShelfTarget)
            highShelf.setTrebleShelf(false, 5000.0f, highShelfGain.advance(), 0.25f, 1.0f, fs);
        hpPosition += hpIncrement;
        if (hpPosition > 1.0f)
        {
            hpOutgoing = hpCurrent;
            std::copy_n(&hpState[1][0][0], 4, &hpState[0][0][0]);
            if (hpFrequency != hpRenewedFrequency)
            {
                hpCurrent.setHighpass(false, hpFrequency, 0.7f, 1.0f, fs);
                continueHistory(hpCurrent, hpState[1][0], hpHistory[0]);
                continueHistory(hpCurrent, hpState[1][1], hpHistory[1]);
                hpRenewedFrequency = hpFrequency;
            }
            hpPosition = 0.0f;
        }
        if (lowpassFrequency.current != lowpassTarget)
            wetLowpass.setOnePoleLowpass(false, lowpassFrequency.advance(), fs);
        float eL, eR;
        highShelf.processStereoSmoothed(&eL, &eR, rL, rR);
        lowShelf.processStereoSmoothed(&eL, &eR, eL, eR);
        const double oL = highPassFrame(hpOutgoing, hpState[0][0], eL), oR = highPassFrame(hpOutgoing, hpState[0][1], eR);
        const double cL = highPassFrame(hpCurrent, hpState[1][0], eL), cR = highPassFrame(hpCurrent, hpState[1][1], eR);
        for (int c = 0; c < 2; ++c)
        {
            double* h = hpHistory[c];
            h[1] = h[0];
            h[0] = c == 0 ? eL : eR;
            h[3] = h[2];
            h[2] = c == 0 ? cL : cR;
        }
        const auto hL = static_cast<float>(oL * (1.0f - hpPosition) + cL * hpPosition);
        const auto hR = static_cast<float>(oR * (1.0f - hpPosition) + cR * hpPosition);
        float lpL, lpR;
        wetLowpass.processOnePoleStereoSmoothed(&lpL, &lpR, hL, hR);
        const float qL = rL * (1.0f - blend) + lpL * blend;
        const float qR = rR * (1.0f - blend) + lpR * blend;

        const float wd = width.advance(), bl = balanceL.advance(), br = balanceR.advance();
        const float mid = qL + qR, side = wd * (qL - qR);
        const float wL = bl * (mid + side), wR = br * (mid - side);

        // Combined mix, moved by the input envelope.
        float dryTarget = 1.0f, wetTarget = 0.0f;
        if (anyOn)
        {
            const float m = std::clamp(envelopeBuffer[j] * envMixDepth + combinedMix, 0.0f, 1.0f);
            if (m <= 0.5f)
                wetTarget = 4.0f * m * m;
            else
            {
                dryTarget = (2.0f - 2.0f * m) * (2.0f - 2.0f * m);
                wetTarget = 1.0f;
            }
        }
        combinedDry += (dryTarget - combinedDry) * mixCoefficient;
        combinedWet += (wetTarget - combinedWet) * mixCoefficient;
        float mL = work[0][j] * combinedDry + wL * combinedWet;
        float mR = work[1][j] * combinedDry + wR * combinedWet;

        if (routing == 0) // Mix
        {
            mL *= inputGain;
            mR *= inputGain;
            outputCompressor.processFrame(&mL, &mR);
            const float m = makeUpOnset.apply(makeUp.advance()) * attenuation;
            mL *= m;
            mR *= m;
        }

        const float gain = outputGain.advance(), ow = outputWidth.advance();
        const float sum = mL + mR, difference = ow * (mL - mR);
        outL[i] = (sum + difference) * gain;
        outR[i] = (sum - difference) * gain;
    }
}

void SynthChain::endOfBlock(std::int64_t n, float* outL, float* outR, std::uint64_t* flags) noexcept
{
    // The output equalisers run on the caller's buffers from this chunk's start, so their
    // crossfade reads the one-chunk scratch pair from 0.
    *flags &= ~(xvProcessFlags::outputSilent | xvProcessFlags::inputSilent);
    float* pair[2] = {outL, outR};
    switches[7].process(pair, pair, n, flags, 0);
    switches[8].process(pair, pair, n, flags, 0);
    *flags &= ~xvProcessFlags::outputSilent;

    float peakL = 0.0f, peakR = 0.0f;
    for (std::int64_t i = 0; i < n; ++i)
    {
        if (limiterOn)
        {
            const float l = std::max(std::fabs(outR[i]), std::fabs(outL[i]) + 0.01f) / limiterThreshold;
            if (l <= limiterEnvelope)
                limiterEnvelope += (0.99f - limiterEnvelope) * limiterRelease;
            else
                limiterEnvelope = l;
            if (limiterEnvelope > 1.0f)
            {
                const float k = 1.0f / limiterEnvelope;
                outL[i] *= k;
                outR[i] *= k;
            }
        }
        peakL = std::max(peakL, std::fabs(outL[i]));
        peakR = std::max(peakR, std::fabs(outR[i]));
    }
    if (layout.meters)
    {
        meters[2].raise(peakL);
        meters[3].raise(peakR);
    }
}
} // namespace Olvex::J5M

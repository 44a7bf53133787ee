#include "SaturationFilter.h"

#include <algorithm>
#include <cmath>

namespace Olvex::J5M
{
namespace
{
const xvParameterTypeString modeType("DCF|VCF");
const xvParameterTypeString topologyType(
    "LP4|LP3|LP2|LP1|BP2|BP4|HP2_LP1|HP3_LP1|HP4|HP3|HP2|HP1|BR2|BR4|BR2_LP1|BR2_LP2|HP1_BR2|BP2_BR2|HP1_LP2|HP1_LP3|AP3|AP3_LP1|HP1_AP3");
const xvParameterTypeString kindType("Resample|Bit Crush|Rectify|Hard Clip|Distort|Overdrive");
const xvParameterTypeFloat driveType("%.1f", "dB", 0.0f, 12.0f);
const xvParameterTypeExp cutoffType("Hz", nullptr, 55.0f, 20000.0f);
const xvParameterTypeExp resonanceType("", "%.1f", 0.707f, 20.0f);
const xvParameterTypedB gainType("%+.1f", "dB", -100.0f, 0.0f);

const ParameterRow saturationTable[SaturationFilter::rowCount] = {
    {"FilterType", "Filter Mode", &modeType, nullptr, 0, 0, 0.0f, 2},
    {"FilterAlgorithm", "Filter Type", &topologyType, nullptr, 1, 0, 0.0f, 2},
    {"DistortionMode", "Saturation Type", &kindType, nullptr, 2, 0, 1.0f, 2},
    {"DistortionGain", "Saturation Drive", &driveType, nullptr, 3, 0, 0.0f, 0},
    {"CutoffFrequency", "Cutoff Frequency", &cutoffType, nullptr, 4, 0, 1.0f, 0},
    {"ResonanceFactor", "Resonance", &resonanceType, nullptr, 5, 0, 0.1f, 0},
    {"OutputGain", "Output Gain", &gainType, nullptr, 6, 0, 1.0f, 0},
};

constexpr int processedChannels = 2; ///< the block's channel set holds two inputs and two outputs
} // namespace

SaturationFilter::SaturationFilter(xvDSP_Parent* parentNode, xvStreamInfo* info)
    : EffectFrame(parentNode, info), digital(std::make_unique<SaturationFilterCore[]>(2)), analogue(std::make_unique<SaturationModel[]>(2))
{
    initParameters(saturationTable, rowCount, rowCount);
}

void SaturationFilter::parameterChanged(std::int64_t index, float n) noexcept
{
    // Rows 4 and 5 reach the cores at once, except while idle owns them (state 3); idle then
    // hands them the stored values itself.
    const bool coresOwned = state.load(std::memory_order_acquire) != waitingForIdle;
    switch (index)
    {
    case filterMode: requestedMode.store(modeType.normalisedToIndex(n) == 1 ? 1 : 0, std::memory_order_relaxed); break;
    case filterType: requestedType.store(topologyType.normalisedToIndex(n), std::memory_order_relaxed); break;
    case saturationType: requestedKind.store(kindType.normalisedToIndex(n), std::memory_order_relaxed); break;
    case drive:
        driveTarget.store(n, std::memory_order_relaxed);
        dirty = true;
        break;
    case cutoff:
    {
        const float f = cutoffType.normalisedToValue(n) * inverseSampleRate;
        const float x = f * f * f;
        cutoffValue.store(x, std::memory_order_relaxed);
        for (int c = 0; coresOwned && c < channels; ++c)
        {
            digital[c].setNormalisedCutoff(x);
            analogue[c].setNormalisedCutoff(x);
        }
        break;
    }
    case resonance:
        resonanceValue.store(n, std::memory_order_relaxed);
        for (int c = 0; coresOwned && c < channels; ++c)
        {
            digital[c].setResonance(n);
            analogue[c].setResonance(n);
        }
        break;
    case outputGain:
        gainTarget = n;
        dirty = true;
        break;
    default: break;
    }
}

void SaturationFilter::configureCores() noexcept
{
    appliedMode = requestedMode.load(std::memory_order_relaxed);
    appliedType = requestedType.load(std::memory_order_relaxed);
    appliedKind = requestedKind.load(std::memory_order_relaxed);
    const float driveNow = driveTarget.load(std::memory_order_relaxed);
    const float cutoffNow = cutoffValue.load(std::memory_order_relaxed);
    const float resonanceNow = resonanceValue.load(std::memory_order_relaxed);
    for (int c = 0; c < channels; ++c)
    {
        digital[c].filterType = analogue[c].filterType = appliedType;
        digital[c].saturationType = analogue[c].saturationType = appliedKind;
        digital[c].setDriveAmount(driveNow);
        analogue[c].setDriveAmount(driveNow);
        digital[c].setNormalisedCutoff(cutoffNow);
        analogue[c].setNormalisedCutoff(cutoffNow);
        digital[c].setResonance(resonanceNow);
        analogue[c].setResonance(resonanceNow);
        prepare(c, true);
    }
}

void SaturationFilter::prepare(int c, bool bothCores) noexcept
{
    // setMode takes a changed topology or kind; applySaturationType then derives the kind's
    // gains for the current drive (it reads the kind setMode applied).
    if (bothCores || appliedMode == 1)
    {
        analogue[c].setMode();
        analogue[c].applySaturationType();
        analogue[c].updateCoefficients();
    }
    if (bothCores || appliedMode == 0)
    {
        digital[c].setMode();
        digital[c].applySaturationType();
    }
}

bool SaturationFilter::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    const int wanted = info ? info->inputChannels : 0;
    if (wanted > channels)
    {
        // The arrays only grow; the block still processes two channels.
        digital = std::make_unique<SaturationFilterCore[]>(static_cast<std::size_t>(wanted));
        analogue = std::make_unique<SaturationModel[]>(static_cast<std::size_t>(wanted));
        channels = wanted;
    }
    // A clear starts every core as built (stages, loop, biases, hold and the cutoff's glide), so
    // a prepared-again effect plays as a new one: the analogue model keeps its stages otherwise.
    for (int c = 0; c < channels; ++c)
    {
        digital[c] = SaturationFilterCore{};
        analogue[c] = SaturationModel{};
    }
    dirty = false;
    gainGlide.snap(gainTarget);
    driveGlide.snap(driveTarget.load(std::memory_order_relaxed));
    fade = 1.0f;
    fadeStep = 0.0f;
    configureCores();
    const float fs = std::max(sampleRate, 1.0f);
    for (int c = 0; c < channels; ++c)
    {
        digital[c].setSampleRate(fs);
        analogue[c].setSamplePeriod(1.0f / fs);
        prepare(c, true);
    }
    state.store(reconfigured, std::memory_order_release);
    return true;
}

void SaturationFilter::idle()
{
    EffectFrame::idle();
    if (state.load(std::memory_order_acquire) != waitingForIdle)
        return;
    configureCores();
    state.store(reconfigured, std::memory_order_release);
}

bool SaturationFilter::stepGlides() noexcept
{
    if (!dirty)
        return false;
    dirty = false;
    gainGlide.begin(gainTarget, smoothingFactor);
    driveGlide.begin(driveTarget.load(std::memory_order_relaxed), smoothingFactor);
    const bool moving = gainGlide.step != 0.0f || driveGlide.step != 0.0f;
    dirty = moving;
    return moving;
}

void SaturationFilter::setDriveOnActive(bool bothCores) noexcept
{
    for (int c = 0; c < processedChannels; ++c)
    {
        if (bothCores || appliedMode == 1)
        {
            analogue[c].setDriveAmount(driveGlide.current);
            analogue[c].applySaturationType();
        }
        if (bothCores || appliedMode == 0)
        {
            digital[c].setDriveAmount(driveGlide.current);
            digital[c].applySaturationType();
        }
    }
}

void SaturationFilter::preProcess(float** in, float** out, std::int64_t frames) noexcept
{
    if (!in || !out || frames <= 0 || state.load(std::memory_order_acquire) == waitingForIdle)
        return;
    const bool moving = stepGlides();
    if (moving)
    {
        gainGlide.advance();
        driveGlide.advance();
        for (int c = 0; c < processedChannels; ++c)
        {
            analogue[c].setDriveAmount(driveGlide.current);
            analogue[c].applySaturationType();
        }
    }
    for (int c = 0; c < processedChannels; ++c)
        if (in[c] && out[c])
            out[c][0] = analogue[c].processSample(in[c][0]);
}

void SaturationFilter::renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    int s = state.load(std::memory_order_acquire);
    const bool pending = s == settled && (requestedMode.load(std::memory_order_relaxed) != appliedMode ||
                                          requestedType.load(std::memory_order_relaxed) != appliedType ||
                                          requestedKind.load(std::memory_order_relaxed) != appliedKind);
    const std::uint64_t startFlags = *flags;
    if (*flags & xvProcessFlags::inputSilent)
    {
        if (silenceCountdown <= 0)
        {
            *flags |= xvProcessFlags::outputSilent;
            if (!dirty && !pending)
            {
                gainGlide.snap(gainTarget);
                driveGlide.snap(driveTarget.load(std::memory_order_relaxed));
                return;
            }
        }
        else
        {
            silenceCountdown -= frames;
            *flags &= ~xvProcessFlags::outputSilent;
        }
    }
    else
    {
        silenceCountdown = tailLength;
        *flags &= ~xvProcessFlags::outputSilent;
    }

    const float fadeRate = 1.0f / (0.03f * std::max(sampleRate, 1.0f)); // 30 ms
    if (pending)
    {
        s = fadingOut;
        fade = 1.0f;
        fadeStep = -fadeRate;
    }
    else if (s == reconfigured)
    {
        s = fadingIn;
        fade = 0.0f;
        fadeStep = fadeRate;
    }
    else if (s == waitingForIdle)
    {
        for (int c = 0; c < processedChannels; ++c)
            std::fill_n(out[c] + offset, frames, 0.0f);
        return;
    }
    state.store(s, std::memory_order_relaxed);

    gliding = stepGlides();
    for (int c = 0; c < processedChannels; ++c)
        prepare(c, false);
    for (std::int64_t i = 0; i < frames; ++i)
    {
        if (s == fadedOut)
        {
            // Faded out earlier in this call: the frames after it are silent and the cores and
            // glides hold, as in the calls that wait for idle.
            for (int c = 0; c < processedChannels; ++c)
                out[c][offset + i] = 0.0f;
            continue;
        }
        if (gliding)
        {
            gainGlide.advance();
            driveGlide.advance();
        }
        fade += fadeStep;
        if (s == fadingIn && fade > 1.0f)
        {
            s = settled;
            fade = 1.0f;
            fadeStep = 0.0f;
        }
        else if (s == fadingOut && fade < 0.0f)
        {
            s = fadedOut;
            fade = 0.0f;
            fadeStep = 0.0f;
        }
        if (gliding)
            setDriveOnActive(false);
        const float g = fade * gainGlide.current;
        for (int c = 0; c < processedChannels; ++c)
        {
            const float x = in[c][offset + i];
            const float y = appliedMode == 1 ? analogue[c].processSample(x) : digital[c].processSample(x);
            out[c][offset + i] = g * y;
        }
    }
    // A faded-out block hands the cores to idle.
    state.store(s == fadedOut ? waitingForIdle : s, std::memory_order_release);
    restartTailIfSounding(startFlags, out, frames, offset);
}
} // namespace Olvex::J5M

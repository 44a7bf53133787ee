#include "dsp/synths/sampler/SamplerShell.h"

#include "dsp/core/xvParameterType.h"
#include "dsp/core/xvParameterTypeStepped.h"
#include "dsp/core/xvStreamInfo.h"

#include <algorithm>
#include <cmath>

namespace Olvex::J5M
{
namespace
{
const xvParameterTypePercent shellPercentType("%.0f", "%", 0.0f, 100.0f);
/** Log pitch 0 sounds at this many Hz (an octave above key 60's standard pitch). */
constexpr float pitchReferenceHz = 523.25116f;
} // namespace

SamplerShell::SamplerShell(xvDSP_Parent* parentNode, xvStreamInfo* info, const xvParameterInfo& lastRow)
    : J5Synth(parentNode, info),
      table{{"Detune", "Detune", &shellPercentType, "Oscillator detune", 0, 0, 0.5f, 0},
            {"Shape", "Shape", &shellPercentType, "Saw to Square wave", 1, 0, 0.0f, 0},
            {"Sub", "Sub", &shellPercentType, "Sub-oscillator mix", 2, 0, 0.0f, 0},
            lastRow}
{
    destinationCount = detuneDestination + 1;
    modMatrix.setDestinationCount(destinationCount);
    initParameters(table, ownRows, totalRows);
}

const xvParameterType& SamplerShell::destinationList() noexcept
{
    static const xvParameterTypeString list(
        "-|Delay|Pitch|Cutoff|Reso|Amp|Pan|Filt Attack|Filt Hold|Filt Decay|Filt Release|Amp Attack|Amp Hold|Amp Decay|"
        "Amp Release|LFO 3 Rate|LFO 4 Rate|Bus A|Bus B|Detune");
    return list;
}

bool SamplerShell::setStreamInfo(xvStreamInfo* info)
{
    J5Synth::setStreamInfo(info);
    const float fs = streamRate(info);
    pitchBase = std::log(pitchReferenceHz / fs);
    pitchReference = pitchReferenceHz / fs;
    for (std::int64_t i = 0; i < primaryCount; ++i)
        setParameter(i, getParameter(i));
    return true;
}

void SamplerShell::setParameter(std::int64_t index, float n) noexcept
{
    if (index >= ownRows && index < ownRows + blockRows)
    {
        J5Synth::setParameter(index, n);
        return;
    }
    if (!isValidIndex(index))
        return;
    n = std::isfinite(n) ? std::clamp(n, 0.0f, 1.0f) : 0.0f;
    xvDSP::setParameter(index, n);
    switch (index)
    {
    case 0: detune = n; break;
    case 1: shape = n; break;
    case 2: subMix = n * n; break;
    default: break;
    }
    ++changeCounter;
}

const xvParameterType* SamplerShell::getModRowType(int row) const noexcept
{
    return row % 5 == 3 ? &destinationList() : J5Synth::getModRowType(row);
}

float* SamplerShell::getExtraModTarget(J5SynthVoice* voice, int destination) noexcept
{
    return voice && destination == detuneDestination ? &voice->engineDestination : nullptr;
}

std::int64_t SamplerShell::framesAfterDelay(J5SynthVoice* v, std::int64_t frames, std::int64_t& skip) noexcept
{
    skip = 0;
    if (v->startDelay <= 0)
        return frames;
    const std::int64_t left = v->startDelay - frames;
    if (left >= 0)
    {
        v->startDelay = static_cast<std::int32_t>(left);
        return 0;
    }
    skip = frames + left;
    v->startDelay = 0;
    return -left;
}

void SamplerShell::process(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    J5Synth::process(in, out, frames, flags, offset);
    if (frames <= 0)
        return;
    const bool audible = out && out[0] && out[1] && offset >= 0;
    if (audible && voices && flags)
        *flags &= ~xvProcessFlags::outputSilent;
    // The voices refresh at each smoothing step's frame, not at the call's start.
    renderOnSmoothingGrid(frames, [&](std::int64_t start, std::int64_t count) {
        if (!audible)
            return;
        for (J5Voice* raw = voices; raw;)
        {
            J5Voice* next = raw->nextOfUser;
            auto* v = static_cast<J5SynthVoice*>(raw);
            if (!renderVoice(v, out[0] + offset + start, out[1] + offset + start, count))
                finishVoice(v);
            raw = next;
        }
    });
}
} // namespace Olvex::J5M

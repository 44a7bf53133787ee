#include "dsp/synths/voices/J5Synth.h"

#include "dsp/core/xvParameterType.h"
#include "dsp/core/xvStreamInfo.h"
#include "dsp/synths/patch/J5EnvelopeTime.h"
#include "dsp/synths/voices/J5SynthTable.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Olvex::J5M
{
namespace
{
constexpr float cutoffTwoPi = 6.2831853f;

/** Rows whose time type follows a sync row: the row and the sync row that chooses. */
int syncRowFor(int row) noexcept
{
    switch (row)
    {
    case J5Synth::rowDelay: return J5Synth::rowDelaySync;
    case 37: case 41: case 45: case 50: return J5Synth::rowFiltSync;
    case 61: case 65: case 69: case 74: return J5Synth::rowAmpSync;
    default: return -1;
    }
}

bool isCurveRow(int row) noexcept
{
    return row == 39 || row == 43 || row == 47 || row == 63 || row == 67 || row == 71;
}

float bounded(float x, float lo, float hi, float fallback) noexcept
{
    return std::isfinite(x) ? std::clamp(x, lo, hi) : fallback;
}

/** A settings block from outside: knobs 0..1, a glide-time scale that keeps the glide finite,
    amounts 0..1, depths and the pan offset -1..1 (the matrix's ranges); non-finite values take
    the defaults. */
void boundSettings(J5PlaySettings& s) noexcept
{
    const J5PlaySettings defaults;
    for (float& k : s.knobs)
        k = bounded(k, 0.0f, 1.0f, 0.0f);
    s.glideTimeScale = bounded(s.glideTimeScale, 0.0f, 100.0f, defaults.glideTimeScale);
    s.amountA = bounded(s.amountA, 0.0f, 1.0f, defaults.amountA);
    s.amountB = bounded(s.amountB, 0.0f, 1.0f, defaults.amountB);
    s.depthA = bounded(s.depthA, -4.0f, 4.0f, defaults.depthA);
    s.depthB = bounded(s.depthB, -4.0f, 4.0f, defaults.depthB);
    s.panOffset = bounded(s.panOffset, -1.0f, 1.0f, defaults.panOffset);
}
} // namespace

J5Synth::J5Synth(xvDSP_Parent* parentNode, xvStreamInfo* info) : xvDSP(parentNode, info)
{
    patchHost = J5PatchHost::get(parentNode);
    if (patchHost)
    {
        patchLfo[0] = patchHost->getModulatorParams(0);
        patchLfo[1] = patchHost->getModulatorParams(1);
        if (const J5PlaySettings* s = patchHost->getPlaySettings())
            settings = *s;
        attach(patchHost);
    }
    held.setMode(HeldNoteStack::last);
}

J5Synth::~J5Synth() { releaseAllVoices(); }

void J5Synth::initParameters(const xvParameterInfo* engineRows, int ownCount, int total)
{
    offset = std::max(ownCount, 0);
    total = std::max(total, offset + blockRows);
    const xvParameterInfo* block = J5SynthTable::blockRows();
    rows = std::make_unique<xvParameterInfo[]>(static_cast<std::size_t>(total));
    for (int i = 0; i < total; ++i)
    {
        if (i < offset)
            rows[i] = engineRows[i];
        else if (i < offset + blockRows)
            rows[i] = block[i - offset];
        else
            rows[i] = engineRows[i - blockRows];
        rows[i].index = i;
    }
    xvDSP::initParameters(rows.get(), offset + exposedBlockRows, total);
    for (int row = 0; row < blockRows; ++row)
        applyBlockRow(row, blockValue(row));
    setStreamInfo(streamInfo);
}

// Parameters ----

const xvParameterInfo* J5Synth::getParameterInfo(std::int64_t index) const noexcept
{
    if (!rows || index < 0 || index >= totalCount)
        return nullptr;
    xvParameterInfo& r = rows[static_cast<std::size_t>(index)];
    const int row = static_cast<int>(index) - offset;
    if (row < 0 || row >= blockRows)
        return &r;
    if (const int sync = syncRowFor(row); sync >= 0)
        r.type = blockValue(sync) >= 0.5f ? &J5SynthTable::syncTimeType() : &J5SynthTable::timeType();
    else if (row == 89 || row == 99)
        r.type = (row == 89 ? lfo3 : lfo4).getRateType();
    else if (row >= rowMatrix && row < rowMatrix + ModMatrixRow::parameterCount)
        r.type = getModRowType(row - rowMatrix);
    else if (isCurveRow(row))
        // A falling stage (end level below its start level) shows its curve reversed.
        r.type = blockValue(row + 1) < blockValue(row - 3) ? &J5SynthTable::reversedCurveType() : &J5SynthTable::curveType();
    return &r;
}

const xvParameterType* J5Synth::getModRowType(int row) const noexcept { return modMatrix.getParameterType(row); }

float* J5Synth::getExtraModTarget(J5SynthVoice*, int) noexcept { return nullptr; }

int J5Synth::blockIndex(int row, float n) const noexcept
{
    const xvParameterInfo* r = getParameterInfo(offset + row);
    return r && r->type ? r->type->normalisedToIndex(n) : 0;
}

void J5Synth::setParameter(std::int64_t index, float n) noexcept
{
    if (!isValidIndex(index))
        return;
    if (!std::isfinite(n))
        n = 0.0f;
    n = std::clamp(n, 0.0f, 1.0f);
    xvDSP::setParameter(index, n);
    const int row = static_cast<int>(index) - offset;
    if (row >= 0 && row < blockRows)
        applyBlockRow(row, n);
    ++changeCounter;
}

void J5Synth::applyCutoff() noexcept
{
    cutoff = filterRootOffset * filterKeytrack + 7.6f * blockValue(rowCutoff) + logFrequency20;
    smoothing = true;
}

void J5Synth::applyFilterEnvAmount() noexcept
{
    const float d = blockValue(rowFiltEnvOn) >= 0.5f ? blockValue(rowFilterEnvDepth) : 0.0f;
    filterEnvAmount = (d * d * d * d + d) * 3.80045f;
    if (blockValue(rowFilterEnvInvert) >= 0.5f)
        filterEnvAmount = -filterEnvAmount;
    smoothing = true;
}

void J5Synth::applyBlockRow(int row, float n) noexcept
{
    const int index = blockIndex(row, n);
    switch (row)
    {
    case rowMidiMute: midiMute = index == 1; break;
    case 1: keyZone.setLow(index); break;
    case 2: keyZone.setLowFade(static_cast<float>(index)); break;
    case 3: keyZone.setHigh(index); break;
    case 4: keyZone.setHighFade(static_cast<float>(index)); break;
    case 5: velocityZone.setLow(index); break;
    case 6: velocityZone.setLowFade(static_cast<float>(index)); break;
    case 7: velocityZone.setHigh(index); break;
    case 8: velocityZone.setHighFade(static_cast<float>(index)); break;
    case rowMono: mono = settings.monoOverride == 0 ? index != 0 : settings.monoOverride == 2; break;
    case rowMonoMode: held.setMode(index); break;
    case rowLegato: legato = index != 0; break;
    case rowKeyPoly: keyPolyLimit = index; break;
    case rowMaxPoly: setVoiceLimit(index); break;
    case rowPriority: setPriorityBase(index); break;
    case rowDelaySync: delaySync = index != 0; break;
    case rowDelay: delay = n; break;
    case rowOctave:
    case rowSemitones:
        transpose = blockIndex(rowOctave, blockValue(rowOctave)) * 12 + blockIndex(rowSemitones, blockValue(rowSemitones));
        updatePitch();
        break;
    case rowCents:
        fineTune = getParameterInfo(offset + row)->type->normalisedToValue(n) / 100.0f;
        updatePitch();
        break;
    case rowPitchKeytrack:
        pitchKeytrack = std::floor(40000.0f * n + 1.0f) / 10000.0f - 1.0f;
        updatePitch();
        break;
    case rowPitchBend:
        pitchBendOn = index == 1;
        updatePitch();
        break;
    case rowGlideMode: glideMode = settings.glideModeOverride != 0 ? settings.glideModeOverride - 1 : index; break;
    case rowGlideTime:
    {
        const float t = J5EnvelopeTime::stageTime(n, 100.0f) * settings.glideTimeScale;
        const float fs = streamRate(streamInfo);
        glideCoefficient = t > 0.0f ? 1.0f - std::exp(-3.5f / (fs * t * controlScale)) : 1.0f;
        if (!std::isfinite(glideCoefficient))
            glideCoefficient = 1.0f;
        break;
    }
    case rowCutoff: applyCutoff(); break;
    case rowResonance: resonance = n; break;
    case rowFilterKeytrack:
        filterKeytrack = 2.0f * n;
        applyCutoff();
        break;
    case rowFilterRootKey:
        filterRootOffset = static_cast<float>(60 - index) * ln2Over12;
        applyCutoff();
        break;
    case rowFilterVelSens:
    {
        const float b = 2.0f * n - 1.0f;
        filterVelSens = b * std::fabs(b) * 7.6009f;
        break;
    }
    case rowFilterEnvDepth:
    case rowFilterEnvInvert:
    case rowFiltEnvOn: applyFilterEnvAmount(); break;
    case rowLevel:
        levelSquared = n * n;
        levelExpression = levelSquared * expression * expression;
        smoothing = true;
        break;
    case rowPan:
        pan = n - 0.5f + settings.panOffset;
        smoothing = true;
        break;
    case rowRedamper: ampParams.setParameter(23, n); break;
    case rowOverlap: ampParams.setParameter(24, n); break;
    case rowOneShot:
    case rowOneShotAbove:
        oneShotKey = blockValue(rowOneShot) < 0.5f ? 999 : blockIndex(rowOneShotAbove, blockValue(rowOneShotAbove));
        break;
    default:
        if (row >= rowFilterEnv && row < rowFilterEnv + 22)
            filterParams.setParameter(row - rowFilterEnv, n);
        else if (row >= rowAmpEnv && row < rowAmpEnv + 22)
            ampParams.setParameter(row - rowAmpEnv, n);
        else if (row >= rowLfo3 && row < rowLfo3 + 10)
            lfo3.setParameter(row - rowLfo3, n);
        else if (row >= rowLfo4 && row < rowLfo4 + 10)
            lfo4.setParameter(row - rowLfo4, n);
        else if (row >= rowMatrix && row < rowMatrix + ModMatrixRow::parameterCount)
            modMatrix.setParameter(row - rowMatrix, index, n);
        break;
    }
}

void J5Synth::updatePitch() noexcept
{
    const float bend = pitchBendOn ? bendSemitones : 0.0f;
    globalPitch = (pitchKeytrack * pitchOffset + static_cast<float>(transpose) + fineTune + bend) * ln2Over12;
}

// Keyed data ----

bool J5Synth::setData(std::int32_t key, const void* data, std::int64_t size)
{
    if (key == fourCC("J5ps"))
    {
        if (!data || size != static_cast<std::int64_t>(sizeof(J5PlaySettings)))
            return false;
        std::memcpy(&settings, data, sizeof settings);
        boundSettings(settings);
        for (int row : {rowMono, rowGlideMode, rowGlideTime, rowPan})
            applyBlockRow(row, blockValue(row));
        modMatrix.touch();
        ++changeCounter;
        return true;
    }
    const int row = key - offset;
    auto copyText = [&](std::string& text) {
        if (data && size >= 2)
        {
            const char* chars = static_cast<const char*>(data);
            text.assign(chars, strnlen(chars, static_cast<std::size_t>(size)));
        }
        else
            text.clear();
        return true;
    };
    switch (row)
    {
    case rowMod3Name: return copyText(texts[0]);
    case rowMod4Name: return copyText(texts[1]);
    case rowFiltEnvName: return copyText(texts[2]);
    case rowAmpEnvName: return copyText(texts[3]);
    case rowMod3Data: return lfo3.setData(data, data ? size : 0);
    case rowMod4Data: return lfo4.setData(data, data ? size : 0);
    default: return false;
    }
}

const void* J5Synth::getData(std::int32_t key, std::int64_t* outSize)
{
    const int row = key - offset;
    const std::string* text = nullptr;
    switch (row)
    {
    case rowMod3Name: text = &texts[0]; break;
    case rowMod4Name: text = &texts[1]; break;
    case rowFiltEnvName: text = &texts[2]; break;
    case rowAmpEnvName: text = &texts[3]; break;
    case rowMod3Data: return lfo3.getData(outSize);
    case rowMod4Data: return lfo4.getData(outSize);
    default: break;
    }
    if (text && !text->empty())
    {
        if (outSize)
            *outSize = static_cast<std::int64_t>(text->size() + 1);
        return text->c_str();
    }
    if (outSize)
        *outSize = 0;
    return nullptr;
}

// Stream and processing ----

bool J5Synth::setStreamInfo(xvStreamInfo* info)
{
    releaseAllVoices();
    held.clear();
    sostenutoKeys[0] = sostenutoKeys[1] = 0;
    sustainDown = sostenutoDown = false;
    sustainValue = 0.0f;
    if (!info)
        return true;
    xvDSP::setStreamInfo(info);
    const float fs = streamRate(info);
    inverseRate = 1.0f / fs;
    logFrequency20 = std::log(cutoffTwoPi * 20.0f / fs);
    const float controlRate = fs * controlScale;
    ModMatrixRow::setControlRate(controlRate);
    ampParams.setSampleRate(controlRate);
    filterParams.setSampleRate(controlRate);
    lfo3.setRate(info, controlRate);
    lfo4.setRate(info, controlRate);
    // The rate-dependent rows follow the new rate.
    for (int row : {rowGlideTime, rowCutoff, rowDelay})
        applyBlockRow(row, blockValue(row));
    for (int row = rowFilterEnv; row < rowFilterEnv + 22; ++row)
        applyBlockRow(row, blockValue(row));
    for (int row = rowAmpEnv; row < rowAmpEnv + 22; ++row)
        applyBlockRow(row, blockValue(row));
    for (int row = rowRedamper; row <= rowOverlap; ++row)
        applyBlockRow(row, blockValue(row));
    for (int row = rowLfo3; row < rowLfo4 + 10; ++row)
        applyBlockRow(row, blockValue(row));
    snapSmoothed();
    smoothingGrid.reset();
    lfoGrid.reset();
    ++changeCounter;
    return true;
}

void J5Synth::tempoChanged(std::int32_t mask, double) noexcept
{
    if ((mask & xvTempoChange::tempo) && streamInfo && streamInfo->sampleRate > 0.0f)
    {
        const float factor = static_cast<float>(2.0 * streamInfo->samplesPerBeat / streamInfo->sampleRate);
        ampParams.setTempo(factor);
        filterParams.setTempo(factor);
    }
    lfo3.tempoChanged(mask);
    lfo4.tempoChanged(mask);
}

void J5Synth::snapSmoothed() noexcept
{
    smoothCutoff = cutoff;
    smoothEnvAmount = filterEnvAmount;
    smoothLevel = levelExpression;
    smoothPan = pan;
    smoothWheel = modWheel;
    smoothPressure = channelPressure;
    smoothing = false;
}

void J5Synth::smoothingStep() noexcept
{
    if (!smoothing)
        return;
    const float distance = std::fabs(cutoff - smoothCutoff) + std::fabs(filterEnvAmount - smoothEnvAmount) +
                           std::fabs(levelExpression - smoothLevel) + std::fabs(pan - smoothPan) +
                           std::fabs(modWheel - smoothWheel) + std::fabs(channelPressure - smoothPressure);
    if (distance <= 0.01f)
    {
        snapSmoothed();
    }
    else
    {
        smoothCutoff += 0.1f * (cutoff - smoothCutoff);
        smoothEnvAmount += 0.1f * (filterEnvAmount - smoothEnvAmount);
        smoothLevel += 0.1f * (levelExpression - smoothLevel);
        smoothPan += 0.1f * (pan - smoothPan);
        smoothWheel += 0.1f * (modWheel - smoothWheel);
        smoothPressure += 0.1f * (channelPressure - smoothPressure);
    }
    ++changeCounter;
}

void J5Synth::process(float**, float**, std::int64_t frames, std::uint64_t*, std::int64_t offset) noexcept
{
    if (!streamInfo || frames <= 0)
        return;
    // Each grid step takes the song position of its own frame (the host's position is that of
    // the block's first frame, offset frames before this call).
    const double position = streamInfo->songPosition - streamInfo->barStart;
    const auto step = [&](std::int64_t k) {
        const double at = position + static_cast<double>(std::max<std::int64_t>(offset, 0) + k) * streamInfo->beatsPerSample;
        lfo3.advanceBlock(lfoGrid.period(), at);
        lfo4.advanceBlock(lfoGrid.period(), at);
    };
    lfoGrid.split(frames, step, NoGridWork{});
}
} // namespace Olvex::J5M

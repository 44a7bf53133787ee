#include "EffectFrame.h"

#include "dsp/core/TempoTime.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace Olvex::J5M
{
// EffectFrame ----

EffectFrame::EffectFrame(xvDSP_Parent* parentNode, xvStreamInfo* info) noexcept : J5Effect(parentNode, info)
{
    if (info && info->blockSize > 0)
        chunkFrames = std::min<std::int64_t>(info->blockSize, maxChunkFrames);
}

bool EffectFrame::setStreamInfo(xvStreamInfo* info)
{
    const bool result = J5Effect::setStreamInfo(info);
    if (info)
        chunkFrames = info->blockSize > 0 ? std::min<std::int64_t>(info->blockSize, maxChunkFrames) : maxChunkFrames;
    if (dryCapacity != chunkFrames)
    {
        dryCopy = std::make_unique<float[]>(static_cast<std::size_t>(2 * chunkFrames));
        dryCapacity = chunkFrames;
    }
    fadeLength = std::max<std::int64_t>(1, static_cast<std::int64_t>(resumeFadeSeconds * sampleRate));
    fadePosition = fadeLength;
    matchedFrames = 0;
    passing = false;
    passThroughDirty = true;
    return result;
}

void EffectFrame::setParameter(std::int64_t index, float normalised) noexcept
{
    if (!isValidIndex(index) || !std::isfinite(normalised))
        return;
    const float n = std::clamp(normalised, 0.0f, 1.0f);
    xvDSP::setParameter(index, n);
    parameterChanged(index, n);
    passThroughDirty = true;
}

void EffectFrame::reapplyParameters(std::int64_t first) noexcept
{
    for (std::int64_t i = first; i < totalCount; ++i)
        setParameter(i, values[static_cast<std::size_t>(i)]);
}

void EffectFrame::process(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    std::uint64_t localFlags = 0;
    if (!flags)
        flags = &localFlags;
    if (!in || !out || !in[0] || !in[1] || !out[0] || !out[1] || frames <= 0 || offset < 0)
        return;
    const bool silentInput = (*flags & xvProcessFlags::inputSilent) != 0;
    if (frames <= chunkFrames && !(silentInput && silenceCountdown > 0 && silenceCountdown < frames))
    {
        renderChunk(in, out, frames, flags, offset);
        return;
    }
    // Chunk by chunk: an over-long call, or a silent one in which the tail runs out. A chunk of
    // silent input ends where the tail does, so the frames up to its end render and the rest
    // are skipped: what the tail leaves behind is the state after the same frames whatever the
    // calls they came in. Where some chunks render and others are skipped as silent, the
    // skipped ones are written as zeros so the whole call has valid output.
    const std::uint64_t start = *flags & ~xvProcessFlags::outputSilent;
    std::int64_t firstRendered = -1;
    std::uint64_t last = start; // the flags of the last chunk rendered, else of the last chunk
    for (std::int64_t done = 0; done < frames;)
    {
        std::int64_t n = std::min(chunkFrames, frames - done);
        if (silentInput && silenceCountdown > 0)
            n = std::min(n, silenceCountdown);
        std::uint64_t chunkFlags = start;
        callFramesDone = done;
        renderChunk(in, out, n, &chunkFlags, offset + done);
        const bool skipped = (chunkFlags & xvProcessFlags::outputSilent) != 0;
        if (!skipped && firstRendered < 0)
        {
            firstRendered = done;
            for (int c = 0; c < outputChannels(); ++c)
                std::fill_n(out[c] + offset, done, 0.0f);
        }
        else if (skipped && firstRendered >= 0)
            for (int c = 0; c < outputChannels(); ++c)
                std::fill_n(out[c] + offset + done, n, 0.0f);
        if (!skipped || firstRendered < 0)
            last = chunkFlags; // a skipped chunk after a rendered one keeps the rendered one's channels
        done += n;
    }
    callFramesDone = 0;
    *flags = (last & ~xvProcessFlags::outputSilent) | (firstRendered < 0 ? xvProcessFlags::outputSilent : 0);
}

void EffectFrame::renderChunk(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    if (passThroughDirty || !passing)
    {
        identitySettings = detectPassThrough && dryCopy && passesInputUnchanged();
        passThroughDirty = false;
    }
    const std::int64_t untilSettled = std::max<std::int64_t>(1, passThroughSettleFrames() - matchedFrames);
    if (!passing && identitySettings && frames > untilSettled)
    {
        // The copying may start within the chunk: it renders in pieces, each ending where the
        // output would have matched the input for long enough, so the copy starts on that
        // frame, not at the end of the host's call, and the frames rendered (and so the state
        // a later resume starts from) follow the frames whatever calls they came in. A piece
        // is never split again.
        const std::uint64_t start = *flags & ~xvProcessFlags::outputSilent;
        const std::int64_t callBase = callFramesDone;
        bool anySounding = false;
        std::uint64_t last = start;
        for (std::int64_t done = 0; done < frames;)
        {
            std::int64_t n = frames - done;
            if (!passing)
                n = std::min(n, std::max<std::int64_t>(1, passThroughSettleFrames() - matchedFrames));
            std::uint64_t pieceFlags = start;
            callFramesDone = callBase + done;
            renderChunk(in, out, n, &pieceFlags, offset + done);
            if (pieceFlags & xvProcessFlags::outputSilent)
                for (int c = 0; c < outputChannels(); ++c) // nothing written: zeros beside a sounding piece
                    std::fill_n(out[c] + offset + done, n, 0.0f);
            else
            {
                anySounding = true;
                last = pieceFlags;
            }
            done += n;
        }
        callFramesDone = callBase;
        *flags = anySounding ? last & ~xvProcessFlags::outputSilent : start | xvProcessFlags::outputSilent;
        return;
    }
    if (passing)
    {
        if (identitySettings)
        {
            if (silenceTail(flags, frames))
                return;
            passThroughChunk(in, frames, offset);
            for (int c = 0; c < 2; ++c)
                if (in[c] != out[c])
                    std::memcpy(out[c] + offset, in[c] + offset, static_cast<std::size_t>(frames) * sizeof(float));
            return;
        }
        passing = false;
        matchedFrames = 0;
        fadePosition = resumesExactly() ? fadeLength : 0;
        resumeFromPassThrough();
    }
    const bool watching = identitySettings;
    const std::int64_t fadeFrames = std::min(frames, fadeLength - fadePosition);
    const std::int64_t keep = watching ? frames : fadeFrames;
    float* const dry[2] = {dryCopy.get(), dryCopy.get() + dryCapacity};
    if (keep > 0)
        for (int c = 0; c < 2; ++c)
            std::memcpy(dry[c], in[c] + offset, static_cast<std::size_t>(keep) * sizeof(float));

    renderBlock(in, out, frames, flags, offset);

    if (*flags & xvProcessFlags::outputSilent)
    {
        // Nothing written: the input was flagged silent and the tail is over.
        if (watching)
            matchedFrames += frames;
    }
    else
    {
        if (fadeFrames > 0)
        {
            const float step = 1.0f / static_cast<float>(fadeLength);
            for (int c = 0; c < 2; ++c)
            {
                float* o = out[c] + offset;
                for (std::int64_t i = 0; i < fadeFrames; ++i)
                {
                    const float g = static_cast<float>(fadePosition + i + 1) * step;
                    o[i] = dry[c][i] + (o[i] - dry[c][i]) * g;
                }
            }
        }
        if (watching)
        {
            // The frames in a row that match, counted to the chunk's last frame.
            std::int64_t run = frames;
            for (int c = 0; c < 2; ++c)
            {
                const float* o = out[c] + offset;
                for (std::int64_t i = frames - run; i < frames; ++i)
                    if (std::fabs(o[i] - dry[c][i]) > passThroughTolerance)
                        run = frames - 1 - i;
            }
            matchedFrames = run == frames ? matchedFrames + frames : run;
        }
    }
    fadePosition += std::max<std::int64_t>(fadeFrames, 0);
    if (watching && matchedFrames >= passThroughSettleFrames())
        passing = true;
}

void EffectFrame::notifyRowChanged(std::int64_t index) noexcept
{
    if (observer && isValidIndex(index))
        observer->notify(this, xvObserver::descriptionChanged, static_cast<std::int32_t>(index), nullptr, 0, values[static_cast<std::size_t>(index)]);
}

double EffectFrame::sanitiseTempo(double bpm) noexcept
{
    if (!std::isfinite(bpm) || bpm <= 0.0)
        return defaultTempo;
    return std::clamp(bpm, 1.0, 999.0);
}

double EffectFrame::tempo() const noexcept { return sanitiseTempo(streamInfo ? streamInfo->tempo : defaultTempo); }

double EffectFrame::samplesPerBeat() const noexcept { return framesPerBeatOfTempo(tempo(), std::max(0.0f, sampleRate)); }

// Meters ----

float levelMeterValue(float level) noexcept
{
    if (!(level > 0.0f))
        return 0.0f;
    const float db = 20.0f * std::log(level) / 2.30258512f;
    return std::max(-100.0f, db) * 0.01f + 1.0f;
}

float gainMeterValue(float gain) noexcept
{
    if (!(gain > 0.0f))
        return -1.0f;
    return std::clamp(20.0f * std::log(gain) / 2.30258512f / 100.0f, -1.0f, 1.0f);
}

float meterSquareRoot(float x) noexcept
{
    const float half = 0.5f * x;
    float y = std::bit_cast<float>(0x5F3759DF - (std::bit_cast<std::int32_t>(x) >> 1));
    y = (1.5f - half * y * y) * y;
    return y > 0.0f ? 1.0f / y : 0.0f;
}

bool StereoPeakMeters::read(std::int32_t key, float& value) noexcept
{
    if (key == fourCC("imtl"))
        value = inputL.read();
    else if (key == fourCC("imtr"))
        value = inputR.read();
    else if (key == fourCC("omtl"))
        value = outputL.read();
    else if (key == fourCC("omtr"))
        value = outputR.read();
    else
        return false;
    return true;
}

bool RmsPeakMeters::read(std::int32_t key, float& value) noexcept
{
    if (key != fourCC("iRMt") && key != fourCC("RMmt"))
        return false;
    std::atomic<float>& m = key == fourCC("iRMt") ? input : output;
    const float v = m.load(std::memory_order_relaxed);
    m.store(0.0f, std::memory_order_relaxed);
    value = levelMeterValue(meterSquareRoot(v));
    return true;
}

void RmsWindow::resize(std::int32_t newLength)
{
    newLength = std::max(newLength, 0);
    if (newLength != length)
    {
        ring = newLength > 0 ? std::make_unique<float[]>(static_cast<std::size_t>(newLength)) : nullptr;
        length = newLength;
    }
    clear();
}

void RmsWindow::clear() noexcept
{
    if (ring)
        std::fill_n(ring.get(), length, 0.0f);
    index = 0;
    sum = 0.0f;
}

void GuardedRing::resize(std::int32_t newLength, std::int32_t guardCells)
{
    newLength = std::max(newLength, 0);
    guardCells = std::max(guardCells, 0);
    if (newLength + guardCells != length + guard || !data)
        data = newLength + guardCells > 0 ? std::make_unique<float[]>(static_cast<std::size_t>(newLength + guardCells)) : nullptr;
    length = newLength;
    guard = std::min(guardCells, newLength);
    clear();
}

void GuardedRing::clear() noexcept
{
    if (data)
        std::fill_n(data.get(), length + guard, 0.0f);
    write = 0;
}

// Sync and division lists ----

const xvParameterTypeString syncListType("8/4|6/4|5/4|4/4|3/4|1T|2|4D|2T|4|8D|4T|8|16D|8T|16");
const float syncCyclesPerBeat[16] = {0.125f, 1.0f / 6.0f, 0.2f, 0.25f, 1.0f / 3.0f, 0.375f, 0.5f, 2.0f / 3.0f,
                                     0.75f,  1.0f,        4.0f / 3.0f, 1.5f, 2.0f, 8.0f / 3.0f, 3.0f, 4.0f};

namespace
{
const xvParameterTypeString t12Type("Time 1/32|Time 1/16|Time 1/8|Time 1/4|Time 1/3|Time 1/2|Time 3/4|Time 1|Time 3/2|Time 2|Time 3|Time 4");
const xvParameterTypeString t11Type("Time 1/16|Time 1/8|Time 1/4|Time 1/3|Time 1/2|Time 3/4|Time 1|Time 3/2|Time 2|Time 3|Time 4");
const xvParameterTypeString t9Type("Time 1/4|Time 1/3|Time 1/2|Time 3/4|Time 1|Time 3/2|Time 2|Time 3|Time 4");
const xvParameterTypeString t8aType("Time 1/4|Time 1/3|Time 1/2|Time 3/4|Time 1|Time 3/2|Time 2|Time 4");
const xvParameterTypeString t8bType("Time 1/16|Time 1/8|Time 1/4|Time 1/3|Time 1/2|Time 3/4|Time 1|Time 2");
const xvParameterTypeString t5Type("Time 1/4|Time 1/2|Time 3/4|Time 1|Time 2");
const xvParameterTypeString t7Type("Time 1/32|Time 1/16|Time 1/8|Time 1/4|Time 1/2|Time 1|Time 2");
const float t12Beats[] = {1.0f / 32, 1.0f / 16, 1.0f / 8, 1.0f / 4, 1.0f / 3, 1.0f / 2, 3.0f / 4, 1.0f, 3.0f / 2, 2.0f, 3.0f, 4.0f};
const float t9Beats[] = {1.0f / 4, 1.0f / 3, 1.0f / 2, 3.0f / 4, 1.0f, 3.0f / 2, 2.0f, 3.0f, 4.0f};
const float t8aBeats[] = {1.0f / 4, 1.0f / 3, 1.0f / 2, 3.0f / 4, 1.0f, 3.0f / 2, 2.0f, 4.0f};
const float t8bBeats[] = {1.0f / 16, 1.0f / 8, 1.0f / 4, 1.0f / 3, 1.0f / 2, 3.0f / 4, 1.0f, 2.0f};
const float t5Beats[] = {1.0f / 4, 1.0f / 2, 3.0f / 4, 1.0f, 2.0f};
const float t7Beats[] = {1.0f / 32, 1.0f / 16, 1.0f / 8, 1.0f / 4, 1.0f / 2, 1.0f, 2.0f};
} // namespace

const TimeDivisionList timeDivisionsT12{t12Type, t12Beats, 12};
const TimeDivisionList timeDivisionsT11{t11Type, t12Beats + 1, 11};
const TimeDivisionList timeDivisionsT9{t9Type, t9Beats, 9};
const TimeDivisionList timeDivisionsT8a{t8aType, t8aBeats, 8};
const TimeDivisionList timeDivisionsT8b{t8bType, t8bBeats, 8};
const TimeDivisionList timeDivisionsT5{t5Type, t5Beats, 5};
const TimeDivisionList timeDivisionsT7{t7Type, t7Beats, 7};

std::int64_t lengthToSamples(double length, std::int64_t limit) noexcept
{
    if (!std::isfinite(length) || length <= 0.0)
        return 0;
    if (length >= static_cast<double>(limit))
        return limit;
    return static_cast<std::int64_t>(length);
}
} // namespace Olvex::J5M

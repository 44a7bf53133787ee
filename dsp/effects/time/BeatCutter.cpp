#include "BeatCutter.h"

#include "dsp/core/Denormals.h"
#include "dsp/core/J5Random.h"
#include "dsp/core/TimeConstants.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Olvex::J5M
{
namespace
{
const xvParameterTypeString speedType("1/8 note|1/16 note|1/8 triplet|1/16 triplet");
const xvParameterTypeSquared probabilityType("%.0f", "%", 0.0f, 100.0f);
const xvParameterTypeOnOff onOffType;
const xvParameterTypePercent percentType("%.0f", "%", 0.0f, 100.0f);
const xvParameterTypeString scratchTypeList("1|2|3|4|5|6|Random|Oct Up|Oct Down");
const xvParameterTypeFloat rateType("%.1f", "ms", 68.0f, 2.0f);
const xvParameterTypeFloat sweepType("%+.2f", "semi", -12.0f, 12.0f);
constexpr std::int32_t button = xvParameterGroup::button;

const ParameterRow rows[] = {
    {"Speed", "Speed", &speedType, nullptr, 0, 0, 0.33f, 2},
    {"Repeat", "Repeat Probability", &probabilityType, nullptr, 1, 0, 0.0f, 0},
    {"RepeatNow", "Repeat", &onOffType, nullptr, 2, button, 0.0f, 0},
    {"Reorder", "Re-order Probability", &probabilityType, nullptr, 3, 0, 0.0f, 0},
    {"ReorderNow", "Re-order", &onOffType, nullptr, 4, button, 0.0f, 0},
    {"Gate", "Gate Probability", &probabilityType, nullptr, 5, 0, 0.0f, 0},
    {"GateNow", "Gate", &onOffType, nullptr, 6, button, 0.0f, 0},
    {"GateTime", "Gate Time", &percentType, nullptr, 7, 0, 0.33f, 0},
    {"AutoPan", "Auto Pan", &percentType, nullptr, 8, 0, 0.5f, 0},
    {"Scratch", "Scratch Probability", &probabilityType, nullptr, 9, 0, 0.0f, 0},
    {"ScratchNow", "Scratch", &onOffType, nullptr, 10, button, 0.0f, 0},
    {"ScratchType", "Scratch Type", &scratchTypeList, nullptr, 11, 0, 0.75f, 2},
    {"Freeze", "Freeze Probability", &probabilityType, nullptr, 12, 0, 0.0f, 0},
    {"FreezeNow", "Freeze", &onOffType, nullptr, 13, button, 0.0f, 0},
    {"Rate", "Rate", &rateType, nullptr, 14, 0, 0.5f, 0},
    {"RandomRate", "Random Rate", &percentType, nullptr, 15, 0, 0.0f, 0},
    {"Sweep", "Sweep", &sweepType, nullptr, 16, 0, 0.5f, 0},
    {"RandomSweep", "Random Sweep", &percentType, nullptr, 17, 0, 0.0f, 0},
    {"Steps", nullptr, nullptr, nullptr, 18, 0, 0.0f, 0},
};

struct SpeedItem
{
    int slices;
    float beats;
};
constexpr SpeedItem speedItems[] = {{16, 0.5f}, {16, 0.25f}, {12, 2.0f / 3.0f}, {12, 1.0f / 3.0f}};
constexpr float scratchRamps[] = {0.4f, 1.1f, 1.52f, 1.3f, 2.8f, 1.3f};
constexpr int randomScratch = 6, octaveUp = 7, octaveDown = 8;
} // namespace

BeatCutter::BeatCutter(xvDSP_Parent* parentNode, xvStreamInfo* info) : EffectFrame(parentNode, info)
{
    initParameters(rows, primaryCount, parameterCount);
    weightsEdit.fill(240);
    weights.publish(std::make_unique<Weights>(weightsEdit));
    publishedGroove.publish(std::make_unique<GrooveOffset>());
}

double BeatCutter::beatsPerSampleNow() const noexcept { return 1.0 / samplesPerBeat(); }

void BeatCutter::parameterChanged(std::int64_t index, float n) noexcept
{
    switch (index)
    {
    case speed:
    {
        const SpeedItem& item = speedItems[std::clamp(speedType.normalisedToIndex(n), 0, 3)];
        slicesPerCycle = item.slices;
        beatsPerSlice = item.beats;
        break;
    }
    case repeat: repeatProbability = n * n; break;
    case reorder: reorderProbability = n * n; break;
    case gate: gateProbability = n * n; break;
    case scratch: scratchProbability = n * n; break;
    case freeze: freezeProbability = n * n; break;
    case repeatNow: repeatButton = n >= 0.5f; break;
    case reorderNow: reorderButton = n >= 0.5f; break;
    case gateNow: gateButton = n >= 0.5f; break;
    case scratchNow: scratchButton = n >= 0.5f; break;
    case freezeNow: freezeButton = n >= 0.5f; break;
    case gateTime: gateTimeValue = n; break;
    case autoPan: autoPanAmount = 0.5f * n * n; break;
    case scratchType: scratchTypeIndex = std::clamp(scratchTypeList.normalisedToIndex(n), 0, 8); break;
    case rate: freezeSegment = framesOfMilliseconds(68.0f - 66.0f * n, sampleRate); break;
    case randomRate: randomRateAmount = n; break;
    case sweep: sweepValue = 2.0f * n - 1.0f; break;
    case randomSweep: randomSweepAmount = n * n; break;
    default: break; // the Steps slot only stores
    }
}

bool BeatCutter::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    if (streamInfo != nullptr)
        groove.setBeatsPerBar(streamInfo->beatsPerBar);
    historyCount = historyPosition = 0;
    const std::int32_t block = streamInfo != nullptr ? std::max(1, streamInfo->blockSize) : 4096;
    const std::int32_t floats = 2 * (static_cast<std::int32_t>(4.0f * sampleRate) + block);
    if (floats != ringFloats)
    {
        ring = std::make_unique<float[]>(static_cast<std::size_t>(floats) + 2);
        ringFloats = floats;
    }
    std::memset(ring.get(), 0, sizeof(float) * (static_cast<std::size_t>(floats) + 2));
    writeIndex = ringFloats - 1;
    ms = std::max(1, static_cast<std::int32_t>(std::floor(sampleRate * 0.001f)));
    for (Voice& v : voices)
    {
        v = Voice{};
        v.fadeStep = 1.0f / static_cast<float>(ms);
        v.dcCoefficient = 100.0f * inverseSampleRate;
    }
    sliceIndex = 0;
    toggle = 0;
    nextBoundary = -1.0;
    pan = 0.5f;
    for (std::int64_t i = 0; i < primaryCount; ++i)
        setParameter(i, value(i));
    return true;
}

void BeatCutter::tempoChanged(std::int32_t mask, double) noexcept
{
    if ((mask & xvTempoChange::barLength) && streamInfo != nullptr)
        groove.setBeatsPerBar(streamInfo->beatsPerBar);
    if ((mask & (xvTempoChange::transportStarted | xvTempoChange::positionJumped)) && streamInfo != nullptr &&
        std::isfinite(chunkSongPosition()))
        nextBoundary = chunkSongPosition();
}

void BeatCutter::idle()
{
    xvDSP::idle();
    if (--idleCountdown > 0)
        return;
    idleCountdown = 10;
    if (parent == nullptr)
        return;
    std::int64_t size = 0;
    const auto* record = static_cast<const float*>(parent->getData(fourCC("grve"), &size));
    if (record == nullptr || size < static_cast<std::int64_t>(16 * sizeof(float)))
        return;
    auto next = std::make_unique<GrooveOffset>();
    next->setOffsets(record);
    publishedGroove.publish(std::move(next));
    grooveVersion.fetch_add(1, std::memory_order_release);
}

bool BeatCutter::setData(std::int32_t key, const void* data, std::int64_t size)
{
    if (key != 18 || size != 16 || data == nullptr)
        return false;
    std::memcpy(weightsEdit.data(), data, 16);
    weights.publish(std::make_unique<Weights>(weightsEdit));
    return true;
}

const void* BeatCutter::getData(std::int32_t key, std::int64_t* outSize)
{
    if (key == 18)
    {
        if (outSize)
            *outSize = 16;
        return weightsEdit.data();
    }
    if (key == 20)
    {
        displayCopy = displaySlice.load(std::memory_order_relaxed);
        if (outSize)
            *outSize = 4;
        return &displayCopy;
    }
    return EffectFrame::getData(key, outSize);
}

std::int32_t BeatCutter::wrapFloat(std::int64_t index) const noexcept
{
    const std::int64_t r = index % ringFloats;
    return static_cast<std::int32_t>(r < 0 ? r + ringFloats : r);
}

void BeatCutter::writeFrame(float l, float r) noexcept
{
    float* e = ring.get();
    e[writeIndex] = l;
    e[writeIndex - 1] = r;
    writeIndex -= 2;
    if (writeIndex < 1)
    {
        e[ringFloats] = e[0];
        e[ringFloats + 1] = e[1];
        writeIndex = ringFloats - 1;
    }
}

void BeatCutter::startVoice(Voice& v, std::int32_t length, std::int32_t offsetFrames, int type, float x) noexcept
{
    v.remaining = std::max(length, 0);
    // The boundary frame's right float, offsetFrames frames further back.
    v.readIndex = wrapFloat(static_cast<std::int64_t>(writeIndex) - 1 + 2 * static_cast<std::int64_t>(offsetFrames));
    v.segmentStart = v.readIndex;
    v.fade = 0.0f;
    float d;
    if (type == -1)
    {
        v.rateFactor = 1.0f + randomBipolar() * randomRateAmount;
        v.segmentCountdown = std::max(static_cast<std::int32_t>(v.rateFactor * freezeSegment), static_cast<std::int32_t>(0.001f * sampleRate));
        const float seg = static_cast<float>(v.segmentCountdown);
        const float b = randomBipolar();
        // The sweep spreads over the segments of the voice; a voice no longer than one segment has none.
        const float span = static_cast<float>(length) - seg;
        const float exponent = span > 0.0f ? ((b - sweepValue) * randomSweepAmount + sweepValue) * (seg / span) * 0.693f : 0.0f;
        v.segmentMultiplier = std::exp(std::clamp(exponent, -20.0f, 20.0f));
        v.fraction = 0.0f;
        v.speed = 1.0f;
        v.speedStep = 0.0f;
        d = (seg / (0.001f * sampleRate) * 0.006f + 0.5f) * 1.3333f;
    }
    else
    {
        v.segmentCountdown = 0;
        v.segmentMultiplier = 1.0f;
        v.fraction = 0.0f;
        v.speed = type == -2 ? 0.5f : type == -3 ? 2.0f : 1.0f;
        v.speedStep = type >= 1 && type <= 6 && length > 0 ? -scratchRamps[type - 1] / static_cast<float>(length) : 0.0f;
        d = 1.3333f;
    }
    v.gainL = (1.0f - x * x) * d;
    v.gainR = (2.0f * x - x * x) * d;
}

void BeatCutter::startSlice(double position) noexcept
{
    ++sliceStarts;
    std::array<std::uint8_t, 16> w16{};
    {
        const auto reader = weights.read();
        if (reader)
            w16 = *reader;
    }
    if (grooveVersion.load(std::memory_order_acquire) != grooveSeen)
    {
        grooveSeen = grooveVersion.load(std::memory_order_acquire);
        const auto reader = publishedGroove.read();
        if (reader)
            std::copy(std::begin(reader->offsets), std::end(reader->offsets), groove.offsets);
    }
    const int slice = ((sliceIndex % 16) + 16) % 16;
    const float w = static_cast<float>(w16[static_cast<std::size_t>(slice)]) / 240.0f;
    const float d = static_cast<float>(samplesPerBeat()) * beatsPerSlice;

    voices[toggle].remaining = 0; // fades out over 1 ms
    const int previousVoice = toggle;
    toggle ^= 1;

    bool gated = false;
    float length = d;
    if (gateTimeValue < 0.995f)
    {
        const float u = randomUnipolar();
        gated = gateButton || gateProbability * w > u || pan < 0.49f;
    }
    if (gated)
    {
        ++gatedSlices;
        length = gateTimeValue * d;
        pan = 1.0f - pan;
        if (autoPanAmount == 0.0f)
            pan = 0.5f;
        else if (pan <= 0.5f)
            pan = std::max(0.0f, pan - autoPanAmount);
    }
    else
        pan = 0.5f;

    int k = slicesPerCycle + sliceIndex;
    int r = 0;
    const float draw = randomUnipolar();
    const bool repeatRequest = (repeatButton && (sliceIndex & 1)) || repeatProbability * w > draw;
    if (repeatRequest && repeatCounter == 0)
    {
        r = 1;
        repeatCounter = 1;
        ++repeats;
    }
    else
    {
        repeatCounter = 0;
        const float v = randomUnipolar();
        if (reorderButton || reorderProbability * w > v)
        {
            r = static_cast<int>(10000.0f * v) & 7;
            k -= r;
        }
    }
    displaySlice.store(((k % slicesPerCycle) + slicesPerCycle) % slicesPerCycle, std::memory_order_relaxed);

    std::int32_t m = 0;
    if (r > 0)
    {
        if (r <= historyCount)
        {
            const std::int32_t entry = history[(historyPosition + r - 1) & 7];
            m = wrapFloat(static_cast<std::int64_t>(entry) - writeIndex) / 2;
        }
        else
            m = r;
    }
    historyPosition = (historyPosition + 7) & 7;
    history[historyPosition] = writeIndex;
    ++historyCount;

    int type = 0;
    bool scratched = false, doubled = false;
    double beatsToNext = beatsPerSlice;
    const float s = randomUnipolar();
    if (scratchButton || scratchProbability * w > s)
    {
        scratched = true;
        length = std::min(d, length);
        if (scratchTypeIndex == octaveDown)
            type = -2;
        else if (scratchTypeIndex == octaveUp)
        {
            type = -3;
            m = std::max(m, static_cast<std::int32_t>(d + static_cast<float>(ms)));
        }
        else
        {
            const int i = scratchTypeIndex == randomScratch ? static_cast<int>(10000.0f * s) % 6 : scratchTypeIndex;
            type = i + 1;
            if (i >= 3)
                length *= 2.0f;
            if (i == 5)
                length *= 2.0f;
        }
    }
    else
    {
        const float f = randomUnipolar();
        if (freezeButton || freezeProbability * w > f)
        {
            type = -1;
            const float nextWeight = static_cast<float>(w16[static_cast<std::size_t>((slice + 1) % 16)]) / 240.0f;
            if (f < freezeProbability * 0.5f && nextWeight > w * 0.5f)
            {
                doubled = true;
                length *= 2.0f;
                beatsToNext *= 2.0;
            }
        }
    }
    if (gated || scratched || doubled || type != 0 || r != 0)
        ++events;
    const float voiceLength = (gated || scratched || doubled) ? length : 4.0f * d;

    Voice& v = voices[toggle];
    startVoice(v, static_cast<std::int32_t>(std::min(voiceLength, 1e9f)), m, type, pan);
    v.dcL = voices[previousVoice].dcL;
    v.dcR = voices[previousVoice].dcR;

    const double bps = beatsPerSampleNow();
    const double reference = -static_cast<double>(ms) * bps;
    const double c = beatsPerSlice;
    const double grid = std::clamp((beatsToNext + position - reference) / c + 0.1, -1e12, 1e12);
    const auto f = static_cast<std::int64_t>(grid);
    sliceIndex = static_cast<int>(((f % slicesPerCycle) + slicesPerCycle) % slicesPerCycle);
    const double at = static_cast<double>(f) * c;
    nextBoundary = std::max(position + 0.05, at + groove.getOffset(at) + reference);
}

void BeatCutter::renderVoice(Voice& v, float* outL, float* outR, std::int64_t frames) noexcept
{
    const float* e = ring.get();
    for (std::int64_t i = 0; i < frames; ++i)
    {
        if (v.remaining < 2)
        {
            if (v.fade <= 0.0f)
                return; // silent until its next start
            v.fade = std::max(0.0f, v.fade - v.fadeStep);
        }
        else if (v.fade < 1.0f)
            v.fade = std::min(1.0f, v.fade + v.fadeStep);
        if (v.remaining > 0)
            --v.remaining;

        if (v.segmentCountdown > 0 && --v.segmentCountdown == 0)
        {
            const float window = 0.02f * sampleRate;
            auto count = static_cast<std::int32_t>(freezeSegment * v.rateFactor);
            float o = 1.0f;
            if (static_cast<float>(count) < window)
            {
                count = std::max(count, static_cast<std::int32_t>(0.05f * window));
                o = (static_cast<float>(count) / window) * (static_cast<float>(count) / window);
            }
            v.segmentCountdown = std::max<std::int32_t>(count, 1);
            const std::int32_t k = v.readIndex;
            const float nowL = e[k + 1] + (e[k + 3] - e[k + 1]) * v.fraction;
            const float nowR = e[k] + (e[k + 2] - e[k]) * v.fraction;
            v.dcL -= o * (nowL - e[v.segmentStart + 1]);
            v.dcR -= o * (nowR - e[v.segmentStart]);
            v.readIndex = v.segmentStart;
            v.speed = std::min(4.0f, v.speed * v.segmentMultiplier);
        }

        const std::int32_t k = v.readIndex;
        const float l = e[k + 1] + (e[k + 3] - e[k + 1]) * v.fraction;
        const float r = e[k] + (e[k + 2] - e[k]) * v.fraction;

        v.speed += v.speedStep;
        if (!(std::fabs(v.speed) <= 4.0f))
            v.speed = std::isfinite(v.speed) ? std::clamp(v.speed, -4.0f, 4.0f) : 0.0f;
        v.fraction -= v.speed;
        while (v.fraction < 0.0f)
        {
            v.fraction += 1.0f;
            v.readIndex -= 2;
            if (v.readIndex < 0)
                v.readIndex += ringFloats;
        }
        while (v.fraction > 1.0f)
        {
            v.fraction -= 1.0f;
            v.readIndex += 2;
            if (v.readIndex >= ringFloats)
                v.readIndex -= ringFloats;
        }

        v.dcL += (l - v.dcL) * v.dcCoefficient;
        v.dcR += (r - v.dcR) * v.dcCoefficient;
        outL[i] += (l - v.dcL) * v.fade * v.gainL;
        outR[i] += (r - v.dcR) * v.fade * v.gainR;
    }
}

void BeatCutter::renderVoices(float* outL, float* outR, std::int64_t frames) noexcept
{
    if (frames <= 0)
        return;
    renderVoice(voices[0], outL, outR, frames);
    renderVoice(voices[1], outL, outR, frames);
}

void BeatCutter::renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    const double bps = beatsPerSampleNow();
    double position = streamInfo != nullptr && std::isfinite(chunkSongPosition()) ? chunkSongPosition() : 0.0;
    if (silenceTail(flags, frames))
    {
        for (std::int64_t i = 0; i < frames; ++i)
            writeFrame(0.0f, 0.0f);
        const double c = beatsPerSlice;
        const double grid = std::clamp((position + c + static_cast<double>(ms) * bps) / c + 0.1, -1e12, 1e12);
        const auto f = static_cast<std::int64_t>(grid);
        sliceIndex = static_cast<int>(((f % slicesPerCycle) + slicesPerCycle) % slicesPerCycle);
        displaySlice.store((sliceIndex + slicesPerCycle - 1) % slicesPerCycle, std::memory_order_relaxed);
        historyCount = 0;
        return;
    }
    const float* inL = in[0] + offset;
    const float* inR = in[1] + offset;
    float* outL = out[0] + offset;
    float* outR = out[1] + offset;
    const std::int32_t blockStart = writeIndex;
    for (std::int64_t i = 0; i < frames; ++i)
        writeFrame(inL[i], inR[i]); // the whole input first: in place is safe
    const std::int32_t blockEnd = writeIndex;
    std::fill(outL, outL + frames, 0.0f);
    std::fill(outR, outR + frames, 0.0f);

    std::int64_t done = 0;
    const double end = position + static_cast<double>(frames) * bps;
    for (int guard = 0; guard < 256 && end > nextBoundary; ++guard)
    {
        // The boundary's frame to within a millionth: the host's position at each call carries
        // its own rounding, so a boundary on a frame would otherwise fall on it or the next one
        // as the calls come.
        const double ahead = (nextBoundary - position) / bps - 1e-6;
        const std::int64_t g = std::clamp<std::int64_t>(ahead > 0.0 ? static_cast<std::int64_t>(std::ceil(ahead)) : 0, 0, frames - done);
        renderVoices(outL + done, outR + done, g);
        done += g;
        position += static_cast<double>(g) * bps;
        writeIndex = wrapFloat(static_cast<std::int64_t>(blockStart) - 2 * done);
        startSlice(std::max(position, nextBoundary));
    }
    renderVoices(outL + done, outR + done, frames - done);
    writeIndex = blockEnd;
    for (Voice& v : voices)
    {
        flushTiny(v.dcL);
        flushTiny(v.dcR);
    }
}
} // namespace Olvex::J5M

#include "ConvolutionLeslie.h"

#include "dsp/blocks/content/ContentCache.h"
#include "dsp/blocks/content/Sample.h"
#include "dsp/core/J5Random.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Olvex::J5M
{
namespace
{
const xvParameterTypePercent percentType("%.0f", "%", 0.0f, 100.0f);

const ParameterRow rows[] = {
    {"Speed", "Speed", &percentType, nullptr, 0, 0, 0.5f, 0},
};

constexpr float ditherScale = 1e-6f;
} // namespace

static_assert(ConvolutionLeslie::contentCacheKey == ContentCache::parentKey, "the effect asks under the owners' key");

ConvolutionLeslie::ConvolutionLeslie(xvDSP_Parent* parentNode, xvStreamInfo* info) : EffectFrame(parentNode, info)
{
    if (parentNode)
    {
        std::int64_t size = 0;
        auto* cache = static_cast<ContentCache*>(const_cast<void*>(parentNode->getData(contentCacheKey, &size)));
        if (cache)
            takeImpulses(cache->load(impulsePath, true, false));
    }
    initParameters(rows, 1, 1);
}

ConvolutionLeslie::~ConvolutionLeslie()
{
    if (item)
        item->release();
}

void ConvolutionLeslie::takeImpulses(J5ContentItem* loaded)
{
    if (!loaded)
        return;
    item = loaded;
    auto* map = loaded->isSample ? dynamic_cast<SampleMap*>(loaded) : nullptr;
    SampleZone* zone = map ? map->findZone(60, 64) : nullptr;
    const Sample* sample = zone ? zone->item : nullptr;
    if (!sample || !sample->getData() || sample->channels <= 0 || sample->frames <= 0 || (sample->format != 16 && sample->format != 32))
        return;
    // The history holds 1024 samples and the position divides by the count: a loop length of 0,
    // one above 1024 or one longer than the sample is refused and the effect stays inert.
    const std::int32_t L = sample->loopLength > 0 ? sample->loopLength : sample->frames;
    if (L <= 0 || L > maxImpulseLength || L > sample->frames)
        return;
    const std::int64_t bytesPerValue = sample->format == 32 ? 4 : 2;
    const std::int64_t needed = static_cast<std::int64_t>(sample->frames) * sample->channels * bytesPerValue;
    if (sample->getSize() < needed)
        return;
    const std::int32_t N = sample->frames / L;
    const std::int64_t count = static_cast<std::int64_t>(N) * L;
    auto data = std::make_unique<float[]>(static_cast<std::size_t>(count));
    const std::uint8_t* bytes = sample->getData();
    for (std::int64_t i = 0; i < count; ++i)
    {
        const std::int64_t at = i * sample->channels * bytesPerValue; // channel 0
        if (bytesPerValue == 4)
            std::memcpy(&data[static_cast<std::size_t>(i)], bytes + at, 4);
        else
        {
            std::int16_t v = 0;
            std::memcpy(&v, bytes + at, 2);
            data[static_cast<std::size_t>(i)] = static_cast<float>(v) * (1.0f / 32768.0f);
        }
    }
    impulses = std::move(data);
    impulseLength = L;
    impulseCount = N;
}

void ConvolutionLeslie::parameterChanged(std::int64_t index, float n) noexcept
{
    if (index == 0)
        speed = static_cast<float>(impulseCount + 1) * 10.0f * n * n * inverseSampleRate;
}

bool ConvolutionLeslie::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    reapplyParameters();
    std::fill_n(history, maxImpulseLength, 0.0f);
    write = 0;
    position = 0.0f;
    return true;
}

void ConvolutionLeslie::renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    if (!impulses)
        return;
    const auto N = static_cast<float>(impulseCount);
    if (silenceTail(flags, frames))
    {
        position = std::fmod(position + static_cast<float>(frames) * speed, N);
        return;
    }
    const std::int32_t L = impulseLength;
    const float* inL = in[0] + offset;
    const float* inR = in[1] + offset;
    float* outL = out[0] + offset;
    float* outR = out[1] + offset;
    for (std::int64_t i = 0; i < frames; ++i)
    {
        history[write] = (inL[i] + inR[i]) * 0.1f + randomUnipolar() * ditherScale;
        write = write == 0 ? L - 1 : write - 1;
        position += speed;
        if (position >= N)
            position = std::fmod(position, N);
        const float* h = impulses.get() + static_cast<std::int64_t>(L) * std::min(static_cast<std::int32_t>(position), impulseCount - 1);
        // h[k] meets history[(write + k) mod L]: the newest sample at k = 1, the oldest at k = 0.
        float sum = 0.0f;
        const std::int32_t first = L - write;
        for (std::int32_t k = 0; k < first; ++k)
            sum += h[k] * history[write + k];
        for (std::int32_t k = first; k < L; ++k)
            sum += h[k] * history[write + k - L];
        outL[i] += sum;
        outR[i] += sum;
    }
}
} // namespace Olvex::J5M

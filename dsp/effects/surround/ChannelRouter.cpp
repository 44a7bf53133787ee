#include "ChannelRouter.h"

#include <algorithm>
#include <cstring>

namespace Olvex::J5M
{
namespace
{
const xvParameterTypeString channelType("Off|Left|Right|Ls|Rs|Center|LFE");

const ParameterRow rows[] = {
    {"OutL", "Left", &channelType, nullptr, 0, 0, 1.0f / 6.0f, 0},
    {"OutR", "Right", &channelType, nullptr, 1, 0, 2.0f / 6.0f, 0},
    {"OutLs", "Left Surround", &channelType, nullptr, 2, 0, 3.0f / 6.0f, 0},
    {"OutRs", "Right Surround", &channelType, nullptr, 3, 0, 4.0f / 6.0f, 0},
    {"OutC", "Center", &channelType, nullptr, 4, 0, 5.0f / 6.0f, 0},
    {"OutLFE", "LFE", &channelType, nullptr, 5, 0, 1.0f, 0},
};
constexpr std::int64_t count = 6;

constexpr std::uint64_t surroundBit = xvProcessFlags::channels3And4;
constexpr std::uint64_t centreBit = xvProcessFlags::channel5;
constexpr std::uint64_t lfeBit = xvProcessFlags::channel6;
constexpr std::uint64_t presenceMask = surroundBit | centreBit | lfeBit | xvProcessFlags::channels7And8;
} // namespace

ChannelRouter::ChannelRouter(xvDSP_Parent* parentNode, xvStreamInfo* info) : EffectFrame(parentNode, info)
{
    initParameters(rows, count, count);
}

void ChannelRouter::parameterChanged(std::int64_t index, float n) noexcept
{
    if (index >= 0 && index < count)
        source[index] = std::clamp(channelType.normalisedToIndex(n), 0, 6);
}

bool ChannelRouter::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    tailLength = 0; // a copy has no tail
    const std::int64_t length = std::max<std::int64_t>(1, chunkLimit());
    if (length != silenceLength || !silence)
    {
        silence = std::make_unique<float[]>(static_cast<std::size_t>(length));
        silenceLength = length;
    }
    std::memset(silence.get(), 0, static_cast<std::size_t>(silenceLength) * sizeof(float));
    reapplyParameters();
    return true;
}

void ChannelRouter::renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    if (*flags & xvProcessFlags::inputSilent)
    {
        *flags |= xvProcessFlags::outputSilent; // no tail
        return;
    }
    *flags &= ~xvProcessFlags::outputSilent;
    if (!silence || frames > silenceLength)
        return; // no stream information yet
    const float* src[6];
    for (int k = 0; k < 6; ++k)
        src[k] = source[k] == 0 ? silence.get() : in[source[k] - 1] + offset;
    float* dst[6];
    for (int k = 0; k < 6; ++k)
        dst[k] = out[k] + offset;
    for (std::int64_t i = 0; i < frames; ++i)
    {
        float frame[6];
        for (int k = 0; k < 6; ++k)
            frame[k] = src[k][i];
        for (int k = 0; k < 6; ++k)
            dst[k][i] = frame[k];
    }

    const std::uint64_t incoming = *flags;
    const auto present = [incoming](int s) {
        switch (s)
        {
        case 1:
        case 2: return true;
        case 3:
        case 4: return (incoming & surroundBit) != 0;
        case 5: return (incoming & centreBit) != 0;
        case 6: return (incoming & lfeBit) != 0;
        default: return false;
        }
    };
    std::uint64_t bits = 0;
    if (present(source[2]) || present(source[3]))
        bits |= surroundBit;
    if (present(source[4]))
        bits |= centreBit;
    if (present(source[5]))
        bits |= lfeBit;
    *flags = (incoming & ~presenceMask) | bits;
}
} // namespace Olvex::J5M

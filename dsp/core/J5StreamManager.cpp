#include "dsp/core/J5StreamManager.h"

#include <algorithm>
#include <cstring>

namespace Olvex::J5M
{
namespace
{
constexpr int none = -1;
/** Host output channel of each internal position for bus widths 3-8 (none: keep the private buffer). */
constexpr int outputMap[6][J5StreamManager::maxChannels] = {
    {0, 2, 0, 2, 1, none, 0, 2},       // 3
    {0, 1, 2, 3, none, none, 0, 1},    // 4
    {0, 2, 3, 4, 1, none, 0, 2},       // 5
    {0, 2, 3, 4, 1, 5, 0, 2},          // 6
    {0, 4, 5, 6, 2, none, 1, 3},       // 7
    {0, 4, 5, 6, 2, 7, 1, 3},          // 8
};
constexpr int silent = -1;
/** Host input channel of each internal position for 1-8 host channels, and the count reported. */
struct InputMap
{
    int count;
    int positions[J5StreamManager::maxChannels];
};
constexpr InputMap inputMap[8] = {
    {1, {0}},
    {2, {0, 1}},
    {5, {0, 2, silent, silent, 1}},
    {4, {0, 1, 2, 3}},
    {5, {0, 2, 3, 4, 1}},
    {6, {0, 2, 3, 4, 1, 5}},
    {7, {0, 4, 5, 6, 2, silent, 1, 3}},
    {8, {0, 4, 5, 6, 2, 7, 1, 3}},
};

void zero(float* channel, int frames, int offset) noexcept
{
    if (channel && frames > 0)
        std::memset(channel + offset, 0, sizeof(float) * static_cast<std::size_t>(frames));
}
} // namespace

void J5ChannelBuffer::prepare(std::int32_t frames)
{
    frames = std::max(0, frames);
    if (length + reserve != frames || (!samples && frames > 0))
    {
        samples.reset(frames > 0 ? new float[static_cast<std::size_t>(frames)] : nullptr);
        length = frames;
        reserve = 0;
    }
    if (samples)
        std::fill_n(samples.get(), frames, 0.0f);
    flag = 0;
}

J5StreamManager::J5StreamManager()
{
    outputRoutes[0].enabled = 1;
}

J5StreamManager::~J5StreamManager() = default;

void J5StreamManager::prepare(std::int32_t frames, std::int32_t channels, std::int32_t value)
{
    hostChannels = std::clamp(channels, 0, maxChannels);
    preparedValue = value;
    busChannels = std::max(2, hostChannels);
    surround = hostChannels > 2 ? 1 : 0;
    preparedFrames = std::max(0, frames);
    for (MainBus& bus : mainBuses)
        for (int c = 0; c < maxChannels; ++c)
        {
            bus.buffers[static_cast<std::size_t>(c)].prepare(frames);
            bus.channels[static_cast<std::size_t>(c)] = bus.buffers[static_cast<std::size_t>(c)].samples.get();
        }
    for (SendBus& bus : sendBuses)
    {
        for (int c = 0; c < maxChannels; ++c)
        {
            bus.buffers[static_cast<std::size_t>(c)].prepare(frames);
            bus.channels[static_cast<std::size_t>(c)] = bus.buffers[static_cast<std::size_t>(c)].samples.get();
        }
        bus.usedChannels = 0;
    }
    for (OutputRoute& route : outputRoutes)
    {
        route.privateBuffers[0].prepare(frames);
        route.privateBuffers[1].prepare(frames);
        route.usedChannels = 0;
        route.channels.fill(nullptr);
        route.channels[4] = route.privateBuffers[0].samples.get();
        route.channels[5] = route.privateBuffers[1].samples.get();
    }
    silentChannel.prepare(frames);
    fallbackChannels = 0;
}

void J5StreamManager::setOutputEnabled(int hostChannel, bool on) noexcept
{
    if (hostChannel < busChannels)
        return;
    const int route = (hostChannel - busChannels) / 2 + 1;
    if (route < routeCount)
        outputRoutes[static_cast<std::size_t>(route)].enabled = on ? 1 : 0;
}

bool J5StreamManager::routeUsable(int route) const noexcept
{
    return route == 0 || (outputRoutes[static_cast<std::size_t>(route)].enabled != 0 && auxOutputsDisabled == 0);
}

void J5StreamManager::beginBlock(float* const* inputs, float* const* outputs, int frames, int offset) noexcept
{
    hostInputs = inputs;
    for (SendBus& bus : sendBuses)
        bus.usedChannels = 0;
    capturedChannels = 0;
    fallbackChannels = 0;
    if (!outputs)
        return;
    for (int c = 0; c < busChannels; ++c)
        zero(outputs[c], frames, offset);

    for (int r = 1; r < routeCount; ++r)
    {
        OutputRoute& route = outputRoutes[static_cast<std::size_t>(r)];
        route.usedChannels = 0;
        if (!route.enabled)
            continue;
        float* left = outputs[busChannels + 2 * (r - 1)];
        float* right = outputs[busChannels + 2 * (r - 1) + 1];
        zero(left, frames, offset);
        zero(right, frames, offset);
        route.channels[0] = route.channels[2] = route.channels[6] = left;
        route.channels[1] = route.channels[3] = route.channels[7] = right;
    }

    OutputRoute& main = outputRoutes[0];
    if (!surround)
    {
        main.usedChannels = 2;
        main.channels[0] = main.channels[2] = main.channels[6] = outputs[0];
        main.channels[1] = main.channels[3] = main.channels[7] = outputs[1];
        return;
    }
    main.usedChannels = busChannels;
    const int* map = outputMap[busChannels - 3];
    for (int position = 0; position < maxChannels; ++position)
        if (map[position] != none)
            main.channels[static_cast<std::size_t>(position)] = outputs[map[position]];
        else if (position == 4 || position == 5)
            main.channels[static_cast<std::size_t>(position)] = main.privateBuffers[static_cast<std::size_t>(position - 4)].samples.get();
}

float** J5StreamManager::mainBus(int which) noexcept
{
    return which >= 0 && which < 3 ? mainBuses[static_cast<std::size_t>(which)].channels.data() : nullptr;
}

float** J5StreamManager::sendBus(int send, int channels) noexcept
{
    if (send < 0 || send >= sendCount)
        return nullptr;
    SendBus& bus = sendBuses[static_cast<std::size_t>(send)];
    bus.usedChannels = std::max(bus.usedChannels, std::clamp(channels, 0, maxChannels));
    return bus.channels.data();
}

float** J5StreamManager::outputRoute(int route, int channels) noexcept
{
    channels = std::clamp(channels, 0, maxChannels);
    if (route == 0 && captureMain)
    {
        capturedChannels = std::max(capturedChannels, channels);
        return mainBuses[2].channels.data();
    }
    if (route < 0)
        route = 0;
    if (route >= routeCount)
        return nullptr;
    OutputRoute& r = outputRoutes[static_cast<std::size_t>(route)];
    if (!routeUsable(route))
    {
        // An output the host does not provide falls back to the main output, whose fold-down
        // then covers what is written here too.
        if (r.usedChannels == 0)
            r.channels = outputRoutes[0].channels;
        fallbackChannels = std::max(fallbackChannels, channels);
    }
    r.usedChannels = std::max(r.usedChannels, channels);
    return r.channels.data();
}

float** J5StreamManager::inputChannels(int* countOut) noexcept
{
    if (countOut)
        *countOut = 0;
    if (hostChannels <= 0 || !hostInputs)
        return nullptr;
    const InputMap& map = inputMap[hostChannels - 1];
    inputList.fill(nullptr);
    for (int position = 0; position < map.count; ++position)
    {
        const int host = map.positions[position];
        inputList[static_cast<std::size_t>(position)] = host == silent ? silentChannel.samples.get() : hostInputs[host];
    }
    if (countOut)
        *countOut = map.count;
    return inputList.data();
}

int J5StreamManager::routeChannels(int route) const noexcept
{
    return route >= 0 && route < routeCount ? outputRoutes[static_cast<std::size_t>(route)].usedChannels : 0;
}

int J5StreamManager::sendChannels(int send) const noexcept
{
    return send >= 0 && send < sendCount ? sendBuses[static_cast<std::size_t>(send)].usedChannels : 0;
}

void J5StreamManager::fold(float** channels, int position, float gain, int frames, int offset) noexcept
{
    float* source = channels[position];
    float* left = channels[0];
    float* right = channels[1];
    if (!source || !left || !right || frames <= 0)
        return;
    for (int i = offset; i < offset + frames; ++i)
    {
        const float v = gain * source[i];
        left[i] += v;
        right[i] += v;
        source[i] = 0.0f;
    }
}

void J5StreamManager::foldRoute(OutputRoute& route, int used, int frames, int offset) noexcept
{
    if (used >= 4)
        fold(route.channels.data(), 4, centreGain, frames, offset);
    if (used >= 6)
        fold(route.channels.data(), 5, lfeGain, frames, offset);
}

void J5StreamManager::endBlock(int frames, int offset) noexcept
{
    if (frames <= 0 || offset < 0 || offset + frames > preparedFrames)
        return;
    OutputRoute& main = outputRoutes[0];
    if (surround)
    {
        if (main.channels[5] == main.privateBuffers[1].samples.get())
            fold(main.channels.data(), 5, lfeGain, frames, offset);
        if (busChannels == 4)
            fold(main.channels.data(), 4, centreGain, frames, offset);
    }
    else
        foldRoute(main, std::max(main.usedChannels, fallbackChannels), frames, offset);
    if (auxOutputsDisabled)
        return;
    for (int r = 1; r < routeCount; ++r)
    {
        OutputRoute& route = outputRoutes[static_cast<std::size_t>(r)];
        if (route.enabled)
            foldRoute(route, route.usedChannels, frames, offset);
    }
}

float* const* J5StreamManager::getInputs(int* count) noexcept
{
    return inputChannels(count);
}

float* const* J5StreamManager::getOutputBus(int index, int channels) noexcept
{
    return index >= 0 ? outputRoute(index + 1, channels) : nullptr;
}
} // namespace Olvex::J5M

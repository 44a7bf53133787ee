#include "engine/modules/EffectsBus.h"

#include "engine/modules/ModuleFactories.h"
#include "engine/modules/ModuleIds.h"
#include "kernel/VoiceManager.h"

#include <algorithm>

namespace Znt
{
const ZntPluginInfo EffectsBus::info{std::string(ModuleIds::FxBus), "FX Bus", "Routing", 0xD4, 0, 0.1f};

void EffectsBus::BusVoice::setParameter(int index, float value, float previousValue) noexcept
{
    switch (index)
    {
    case kDryWet: dezipper.setTarget(value); break;
    case kMode: routingMode = kSerial; break;
    case kSilentOut: silentOut = value > 0.5f; break;
    default: break;
    }
}

bool EffectsBus::BusVoice::render(float** inputs, float** outputs, int offset, int count) noexcept
{
    const int frames = std::min(count, bus->getBusLength());
    if (frames <= 0)
        return true;
    float* collected[2] = {bus->getBusChannel(0), bus->getBusChannel(1)};
    Voice::render(collected, collected, 0, frames);
    auto& known = bus->getBusBuffer().getChannelSizes();
    known[0] = known[1] = 0;
    for (int c = 0; c < 2; ++c)
    {
        float* out = outputs[c] + offset;
        const float* from = collected[c];
        for (int i = 0; i < frames; ++i)
            out[i] += from[i];
    }
    return true;
}

EffectsBus::EffectsBus(IModuleHost* host, const std::string& uid)
    : ParallelEffectChain(host, uid), busBuffer(2, getBlockSize())
{
    auto& known = busBuffer.getChannelSizes();
    known[0] = known[1] = busBuffer.getBlockSize();
}

bool EffectsBus::registerType()
{
    return registerModuleType<ZntEffect, EffectsBus>(info);
}

void EffectsBus::start()
{
    ParallelEffectChain::start();
    const int size = getBlockSize();
    busBuffer.setBlockSize(size);
    auto& known = busBuffer.getChannelSizes();
    for (int c = 0; c < 2; ++c)
        if (known[static_cast<std::size_t>(c)] < size)
        {
            std::fill_n(busBuffer.getChannel(c), size, 0.0f);
            known[static_cast<std::size_t>(c)] = size;
        }
}

std::unique_ptr<Tolvane::IVoiceManager> EffectsBus::createVoiceManager()
{
    return std::make_unique<Tolvane::VoiceManager<BusVoice>>(this, getNumOutputChannels(), 1);
}

void EffectsBus::setProcessingLevel(std::uint8_t level)
{
    ParallelEffectChain::setProcessingLevel(level == 0 ? 1 : level);
}

void EffectsBus::prepareBlock(float**, float**, int, int count) noexcept
{
    const int frames = std::clamp(count, 0, busBuffer.getBlockSize());
    auto& known = busBuffer.getChannelSizes();
    known[0] = known[1] = 0;
    for (int c = 0; c < 2; ++c)
    {
        std::fill_n(busBuffer.getChannel(c), frames, 0.0f);
        known[static_cast<std::size_t>(c)] = frames;
    }
}

bool EffectsBus::loadFromBusArrayElement(const picojson::value& element, const std::string& uid)
{
    picojson::object state;
    state["uid"] = picojson::value(uid);
    state["fxs"] = element;
    state["mods"] = picojson::value(picojson::array{});
    state["instanceName"] = picojson::value(uid);
    return setState(picojson::value(std::move(state)));
}
} // namespace Znt

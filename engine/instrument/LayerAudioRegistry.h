#pragma once

#include "engine/instrument/LayerAudioProcessor.h"
#include "engine/instrument/LayerVoice.h"
#include "engine/instrument/ZntLayer.h"

#include <array>
#include <memory>
#include <vector>

namespace Znt
{
/** Audio processors for the layers of one instrument, kept beside the layers by a driver that
    renders through InstrumentAudioProcessor (the command-line renderer, tests, benchmarks).

    add() runs on the main thread before rendering starts (it allocates); resolve() is the
    audio-thread lookup handed to InstrumentAudioProcessor::setLayerResolver. */
class LayerAudioRegistry
{
public:
    /** Builds the layer's audio processor (reading bend from bendSettings) and, with poolSize
        above 0, publishes a layer voice manager of that many voices in the layer. Call it after
        the layer's modules were added; the caller holds no render in flight. */
    LayerAudioProcessor& add(ZntLayer& layer, const PitchBendSettings* bendSettings, int poolSize)
    {
        auto entry = std::make_unique<Entry>(layer);
        entry->processor.setPitchBendSettings(bendSettings);
        const float coefficient = layer.levelDezipperPole();
        for (auto& s : entry->smoothers)
            s.coefficient = coefficient;
        if (poolSize > 0)
            layer.voiceManagerSlot().publish(std::make_unique<LayerVoiceManager>(&layer, 2, poolSize));
        entries.push_back(std::move(entry));
        return entries.back()->processor;
    }

    /** The processor of layer, or null. Audio thread: a walk over a list fixed before rendering. */
    static LayerAudioProcessor* resolve(ZntLayer* layer, void* self) noexcept
    {
        for (const auto& e : static_cast<LayerAudioRegistry*>(self)->entries)
            if (&e->layer == layer)
                return &e->processor;
        return nullptr;
    }

private:
    struct Entry
    {
        explicit Entry(ZntLayer& l) : layer(l), processor(l, smoothers) {}
        ZntLayer& layer;
        std::array<ZntLayer::LevelSmoother, 2> smoothers{};
        LayerAudioProcessor processor;
    };
    std::vector<std::unique_ptr<Entry>> entries;
};
} // namespace Znt

#pragma once

#include "engine/oscillators/PerihelonOsc.h"
#include "engine/oscillators/QuilloOsc.h"
#include "engine/oscillators/WavetableOsc.h"
#include "tests/support/engine/LayerRoadRig.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace V3Test
{
/** An instrument with one layer holding one oscillator of a type, played by the instrument's
    audio road: the road a note takes in the product. configure sets the oscillator up before the
    road starts. */
struct OscillatorLayerRig : LayerRoadRig
{
    explicit OscillatorLayerRig(const std::string& typeId, const std::function<void(Znt::ZntOsc&)>& configure = {})
        : LayerRoadRig("rig", +[] {
              Znt::Osc::PerihelonOsc::registerType();
              Znt::Osc::QuilloOsc::registerType();
              Znt::Osc::WavetableOsc::registerType();
          })
    {
        osc = layer->addOscillator(typeId, "osc");
        if (osc != nullptr && configure)
            configure(*osc);
        startRoad(0);
    }

    /** Renders frames in host blocks of block frames onto out (left and right interleaved);
        counts the blocks the layer rendered from its held-span plan. */
    void render(int frames, int block, std::vector<float>& out)
    {
        std::vector<float> left(static_cast<std::size_t>(block)), right(static_cast<std::size_t>(block));
        for (int done = 0; done < frames; done += block)
        {
            const int n = std::min(block, frames - done);
            // The road adds into cleared outputs, as a host block's caller clears them.
            std::fill(left.begin(), left.end(), 0.0f);
            std::fill(right.begin(), right.end(), 0.0f);
            float* outputs[2] = {left.data(), right.data()};
            road->processBlock(nullptr, nullptr, outputs, n);
            plannedBlocks += processor->hasHeldSpanPlan() ? 1 : 0;
            for (int i = 0; i < n; ++i)
            {
                out.push_back(left[static_cast<std::size_t>(i)]);
                out.push_back(right[static_cast<std::size_t>(i)]);
            }
        }
    }

    Znt::ZntOsc* osc = nullptr;
    int plannedBlocks = 0;
};
} // namespace V3Test

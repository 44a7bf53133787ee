#pragma once

#include "engine/modules/FilterResponseProvider.h"
#include "engine/modules/ZntEffect.h"
#include "kernel/SampleDataProvider.h"

#include <memory>
#include <string>
#include <vector>

namespace Znt
{
/** The filter module kind: an effect whose frequency response the editor can draw.

    A filter answers computeImpulseResponse from its cached parameter values with a filter object
    of its own (never a voice), and raises its data version whenever a parameter for which
    affectsResponse is true is set, so a display knows to recompute. Concrete filters number
    their own parameters from 5 ("Cutoff" first).

    Threads: as the effect; computeImpulseResponse runs on the editor's thread and only reads
    atomic parameter values and the published settings. */
class ZntFilter : public ZntEffect, public Tolvane::ISampleDataProviderInterface, public IFilterResponseSource
{
public:
    /** Index of "Cutoff", the first parameter of every filter module. */
    static constexpr int kCutoff = 5;

    ZntFilter(IModuleHost* host, const std::string& uid);

    /** Fills every entry of samples with the response to a unit impulse at entry 0, from a cleared
        filter state, at the module's current parameter values and sample rate. Editor thread. */
    void computeImpulseResponse(std::vector<float>& samples) override = 0;
    /** Whether parameter index shapes the response. */
    [[nodiscard]] virtual bool affectsResponse(int index) = 0;

    /** The module base's, then one step of the data version when affectsResponse(index) (also for
        an unchanged value). Any thread. */
    void setParameterValue(int index, float value) noexcept override;
    /** The module base's, then one step of the data version: the response is drawn at the
        module's rate, and a display open while the host changes it redraws. */
    void sampleRateChanged(float sampleRate) override;

    /** The module's name, whatever the index. */
    [[nodiscard]] std::string getWaveformName(int index) override { return getName(); }
    /** 1: the response curve. */
    [[nodiscard]] std::int32_t getNumWaveforms() override { return 1; }
    /** The response curve in dB (256 points, FilterResponseProvider), recomputed when its
        revision is set to a new data version. */
    [[nodiscard]] std::unique_ptr<Tolvane::SampleProvider> getWaveformProvider(int index, int width, int flags) override;

    // The response display's view of the filter.
    [[nodiscard]] float getResponseSampleRate() const noexcept override;
    [[nodiscard]] std::int32_t getResponseDataVersion() const noexcept override { return getDataVersion(); }
};
} // namespace Znt

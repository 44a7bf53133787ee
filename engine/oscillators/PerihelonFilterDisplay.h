#pragma once

#include "engine/modules/FilterResponseProvider.h"
#include "kernel/SampleDataProvider.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Znt::Osc
{
class PerihelonOsc;

/** The response of a Perihelon oscillator's own filter section, for the editor's display: the
    state-variable filter (its low-, high- and band-pass outputs as "Lowpass1Out", "Hipass1Out"
    and "Bandpass1Out" mix them) and the ladder after it ("Lowpass2Out", fed as the three
    "Filter2...In" amounts say), at the module's cutoffs ("Cutoff1", "Cutoff2", notes 0..127 of
    the default scale), resonances and sample rate, as a voice's render runs them. The
    oscillators and the signals that pass by the filters are not part of it. Its data version
    steps whenever one of those parameters changes.

    Owned by its module; main thread (the display's), never the audio path. */
class PerihelonFilterDisplay final : public Tolvane::ISampleDataProviderInterface, public IFilterResponseSource
{
public:
    explicit PerihelonFilterDisplay(PerihelonOsc& module) noexcept : osc(module) {}

    /** Whether module parameter index shapes the response. */
    [[nodiscard]] static bool shapesResponse(int index) noexcept;
    /** One step of the data version (a parameter that shapes the response changed). Any thread. */
    void responseChanged() noexcept { bumpDataVersion(); }

    [[nodiscard]] std::int32_t getNumWaveforms() override { return 1; }
    /** The response curve in dB (FilterResponseProvider's 256 points). */
    [[nodiscard]] std::unique_ptr<Tolvane::SampleProvider> getWaveformProvider(int index, int width, int flags) override;
    [[nodiscard]] std::string getWaveformName(int index) override;

    void computeImpulseResponse(std::vector<float>& response) override;
    [[nodiscard]] float getResponseSampleRate() const noexcept override;
    [[nodiscard]] std::int32_t getResponseDataVersion() const noexcept override { return getDataVersion(); }

private:
    PerihelonOsc& osc;
};
} // namespace Znt::Osc

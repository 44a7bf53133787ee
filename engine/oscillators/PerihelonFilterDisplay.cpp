#include "engine/oscillators/PerihelonFilterDisplay.h"

#include "engine/oscillators/PerihelonOsc.h"
#include "engine/oscillators/PerihelonRenderKernels.h"
#include "kernel/TuningScale.h"

namespace Znt::Osc
{
bool PerihelonFilterDisplay::shapesResponse(int index) noexcept
{
    return (index >= PerihelonOsc::kCutoff1 && index <= PerihelonOsc::kLowpass2Out)
        || (index >= PerihelonOsc::kFilter2PreMixIn && index <= PerihelonOsc::kFilter2NotchIn);
}

std::unique_ptr<Tolvane::SampleProvider> PerihelonFilterDisplay::getWaveformProvider(int, int, int)
{
    return makeFilterResponseCurve(*this);
}

std::string PerihelonFilterDisplay::getWaveformName(int) { return osc.getName() + " filter"; }

float PerihelonFilterDisplay::getResponseSampleRate() const noexcept { return osc.getSampleRate(); }

void PerihelonFilterDisplay::computeImpulseResponse(std::vector<float>& response)
{
    using namespace Perihelon;
    float values[Parameter::numParameters] = {};
    for (int i = 0; i < Parameter::numParameters; ++i)
        values[i] = osc.getParameterValue(i);
    // A voice's own state: its filter settings (filter 1 saturating, filter 2 gain compensation
    // and matched outputs), resonances and cutoffs.
    RenderState state(osc.getSampleRate());
    state.setParameter(Parameter::res1, values[Parameter::res1]);
    state.setParameter(Parameter::res2, values[Parameter::res2]);
    const Tolvane::TuningScale& scale = Tolvane::TuningScale::getDefault();
    state.setFilterCutoff(0, scale.noteToFrequency(127.0f * values[Parameter::cutoff1]));
    state.setFilterCutoff(1, scale.noteToFrequency(127.0f * values[Parameter::cutoff2]));
    const MixLevels m = MixLevels::fromParameters(values);
    // The block start takes the filter settings and plans the paths: a filter nothing listens
    // to is skipped, as in a voice.
    const BlockPlan plan = planBlock(state, m);
    const bool useFilter1 = plan.filter1;
    const bool useFilter2 = plan.filter2;
    for (std::size_t i = 0; i < response.size(); ++i)
    {
        const float mix = i == 0 ? 1.0f : 0.0f;
        float hl = 0.0f;
        float bp = 0.0f;
        if (useFilter1)
        {
            const Darnex::FilterOutputs& out = state.filter1.processSample(0.5 * static_cast<double>(mix));
            hl = m.lowpass1Out * static_cast<float>(out[Darnex::matchedLowpass2]) + m.hipass1Out * static_cast<float>(out[Darnex::highpass2]);
            bp = static_cast<float>(out[Darnex::bandpass2]);
        }
        float lp = 0.0f;
        if (useFilter2)
            lp = static_cast<float>(state.filter2.processMatchedLowpass2(m.filter2PreMixIn * mix + m.filter2NotchIn * hl + m.filter2BandPassIn * bp));
        response[i] = hl + m.bandpass1Out * bp + m.lowpass2Out * lp;
    }
}
} // namespace Znt::Osc

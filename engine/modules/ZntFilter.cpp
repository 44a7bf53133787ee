#include "engine/modules/ZntFilter.h"

namespace Znt
{
ZntFilter::ZntFilter(IModuleHost* host, const std::string& uid) : ZntEffect(host, uid) {}

void ZntFilter::setParameterValue(int index, float value) noexcept
{
    ZntEffect::setParameterValue(index, value);
    if (affectsResponse(index))
        bumpDataVersion();
}

void ZntFilter::sampleRateChanged(float sampleRate)
{
    ZntEffect::sampleRateChanged(sampleRate);
    bumpDataVersion();
}

std::unique_ptr<Tolvane::SampleProvider> ZntFilter::getWaveformProvider(int, int, int)
{
    return makeFilterResponseCurve(*this);
}

float ZntFilter::getResponseSampleRate() const noexcept
{
    return getSampleRate();
}
} // namespace Znt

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

namespace
{
/** The display's sample provider over the filter's response curve. */
class ResponseCurve final : public Tolvane::SampleProvider
{
public:
    explicit ResponseCurve(ZntFilter& filter) : curve(filter) { revision = curve.getVersion(); }

    std::uint64_t getNumSamples() override { return FilterResponseProvider::kNumPoints; }
    float getSample(std::uint64_t index) override
    {
        return index < FilterResponseProvider::kNumPoints ? curve.getSample(static_cast<int>(index)) : 0.0f;
    }
    bool setRevision(std::int32_t newRevision) override
    {
        if (!curve.update(newRevision))
            return false;
        revision = newRevision;
        notifyChanged();
        return true;
    }

private:
    FilterResponseProvider curve;
};
} // namespace

std::unique_ptr<Tolvane::SampleProvider> ZntFilter::getWaveformProvider(int, int, int)
{
    return std::make_unique<ResponseCurve>(*this);
}

float ZntFilter::getResponseSampleRate() const noexcept
{
    return getSampleRate();
}
} // namespace Znt

#pragma once

#include "DiffuserDelayBase.h"

namespace Olvex::J5M
{
/** The diffuser delay with free or synced time (1..1000 ms free), a one-pole low cut on the
    taps' output, mid/side width and a balance ("Pan"); a 1.51 s line. */
class DiffusorDelayMKII : public DiffuserDelayBase
{
public:
    enum Parameter
    {
        mix, delay, fdbk, hiDamp, diffusionRow, sync, loCut, pan, widthRow, count
    };
    static constexpr float lineSecondsValue = 1.51f;

    DiffusorDelayMKII(xvDSP_Parent* parent, xvStreamInfo* info);

    bool setStreamInfo(xvStreamInfo* info) override;
    [[nodiscard]] bool isTempoSyncable(std::int64_t index) const noexcept override { return index == delay; }
    [[nodiscard]] const xvParameterInfo* getParameterInfo(std::int64_t index) const noexcept override;

    [[nodiscard]] float getPanLeftTarget() const noexcept { return panLeftTarget; }
    [[nodiscard]] float getPanRightTarget() const noexcept { return panRightTarget; }

protected:
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;
};
} // namespace Olvex::J5M

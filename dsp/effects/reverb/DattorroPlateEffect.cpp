#include "DattorroPlateEffect.h"

namespace Olvex::J5M
{
void DattorroPlateEffect::parameterChanged(std::int64_t index, float n) noexcept
{
    for (int row = 0; row < 9; ++row)
        if (plateRowIndices.index[row] == index)
        {
            plate.apply(static_cast<DattorroPlate::Row>(row), n, inverseSampleRate);
            return;
        }
}

bool DattorroPlateEffect::beginPlateBlock(std::uint64_t* flags, std::int64_t frames) noexcept
{
    if (silenceTail(flags, frames))
    {
        if (!plate.isRamping())
            return false;
        *flags &= ~xvProcessFlags::outputSilent;
    }
    plate.beginBlock(smoothingFactor);
    return true;
}
} // namespace Olvex::J5M

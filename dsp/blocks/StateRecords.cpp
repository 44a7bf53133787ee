#include "StateRecords.h"

#include <algorithm>
#include <iterator>

namespace Olvex::J5M
{
void HilbertPair::reset() noexcept
{
    static constexpr float a[6] = {0.06383595f, 0.42210123f, 0.73875016f, 0.89827627f, 0.96340972f, 0.98931813f};
    static constexpr float b[6] = {0.22562177f, 0.60083312f, 0.83503032f, 0.93838328f, 0.97909510f, 0.99672395f};
    *this = HilbertPair();
    signs[0] = 1.0f;
    signs[1] = -1.0f;
    signs[2] = -1.0f;
    signs[3] = 1.0f;
    dcOffset = -1e-10f;
    std::copy(std::begin(a), std::end(a), coefficientsA);
    std::copy(std::begin(b), std::end(b), coefficientsB);
}

void FilterState::reset() noexcept { *this = FilterState(); }

void clearResidualRing(ResidualRing& ring) noexcept { ring = ResidualRing(); }

void LadderFilter::init() noexcept
{
    values[1] = 0.155f;
    values[2] = values[3] = 0.0f;
    values[5] = 0.6092f;
    values[6] = values[7] = values[8] = 0.0f;
}
} // namespace Olvex::J5M

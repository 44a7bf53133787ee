#include "dsp/synths/MiniCloneOscillatorBank.h"

namespace Olvex::J5M
{
std::string_view MiniCloneOscillatorBank::getWaveName(int wave) noexcept
{
    if (wave < 0 || wave >= numWaves)
        return {};
    std::string_view rest = waveNames;
    for (int k = 0; k < wave; ++k)
        rest.remove_prefix(rest.find('|') + 1);
    return rest.substr(0, rest.find('|'));
}
} // namespace Olvex::J5M

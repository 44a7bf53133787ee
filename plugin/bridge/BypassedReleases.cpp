#include "plugin/bridge/BypassedReleases.h"

namespace ZntBridge
{
void BypassedReleases::note(const std::uint8_t* bytes, int numBytes) noexcept
{
    if (bytes == nullptr || numBytes < 3 || bytes[0] < 0x80 || bytes[0] >= 0xF0)
        return;
    const std::uint8_t kind = bytes[0] & 0xF0;
    const std::size_t channel = bytes[0] & 0x0F;
    const std::uint8_t data1 = bytes[1] & 0x7F;
    const std::uint8_t data2 = bytes[2] & 0x7F;
    if (kind == 0x80 || (kind == 0x90 && data2 == 0))
    {
        keys[channel].set(data1);
        pending = true;
    }
    else if (kind == 0x90)
        keys[channel].reset(data1);
    else if (kind == 0xB0 && data1 == 64)
    {
        pedalUp[channel] = data2 < 64;
        pending = pending || data2 < 64;
    }
    else if (kind == 0xB0 && (data1 == 120 || data1 == 123))
    {
        allOff.set(channel);
        keys[channel].reset();
        pending = true;
    }
}
} // namespace ZntBridge

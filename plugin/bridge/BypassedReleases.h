#pragma once

#include <array>
#include <bitset>
#include <cstdint>

namespace ZntBridge
{
/** What ends notes in host blocks that never reach the engine (the bypassed blocks of an engine
    that cannot bypass itself): note offs, the sustain pedal's release, all notes off and all
    sound off, kept per channel to go ahead of the next block the engine gets. The engine holds
    its voices through the bypass, so without them a note released meanwhile sounded on for
    ever once the bypass ended. A note on in such a block is not kept (the engine never plays
    it), but it takes back a kept note off of its key: the key is down again.

    Audio thread only; never allocates. */
class BypassedReleases
{
public:
    /** Takes note of one message (numBytes bytes) of a block the engine does not get. */
    void note(const std::uint8_t* bytes, int numBytes) noexcept;

    /** True while a message is kept. */
    [[nodiscard]] bool any() const noexcept { return pending; }

    /** Hands every kept message (three bytes) to send, channel by channel: all notes off, the
        note offs, the pedal's release; then forgets them. */
    template <typename Send>
    void flush(Send&& send)
    {
        for (std::uint8_t channel = 0; channel < 16; ++channel)
        {
            if (allOff[channel])
            {
                const std::uint8_t m[3] = {static_cast<std::uint8_t>(0xB0 | channel), 123, 0};
                send(m);
            }
            for (std::uint8_t key = 0; key < 128; ++key)
                if (keys[channel][key])
                {
                    const std::uint8_t m[3] = {static_cast<std::uint8_t>(0x80 | channel), key, 64};
                    send(m);
                }
            if (pedalUp[channel])
            {
                const std::uint8_t m[3] = {static_cast<std::uint8_t>(0xB0 | channel), 64, 0};
                send(m);
            }
        }
        *this = BypassedReleases{};
    }

private:
    std::array<std::bitset<128>, 16> keys{};
    std::bitset<16> pedalUp;
    std::bitset<16> allOff;
    bool pending = false;
};
} // namespace ZntBridge

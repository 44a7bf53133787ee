#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <utility>

#include "kernel/MidiEventsProcessor.h"

namespace Tolvane
{
/** An internal plug-in with a keyboard state beside it: the keys held with their velocities, the
    last key played, the modulation wheel, pitch bend and channel pressure, kept from the MIDI
    that reaches the plug-in. Every message still goes to the plug-in unchanged; of the typed
    handlers, program change, sustain, volume, pan and polyphonic pressure do nothing at this
    level (the instrument hands the raw messages to its layers, which act on them).

    The audio thread writes the state (processMidiMessage); the editor reads it on the main
    thread; every field is a single atomic word, so a reader sees each value whole. */
template <typename T>
class KeyboardStateMidiProcessor : public T
{
public:
    template <typename... Args>
    explicit KeyboardStateMidiProcessor(Args&&... args) : T(std::forward<Args>(args)...)
    {
    }

    void processMidiMessage(const std::uint8_t* bytes) noexcept override
    {
        track(bytes);
        T::processMidiMessage(bytes);
    }

    void programChange(std::uint8_t, std::uint8_t) noexcept override {}
    void sustain(std::uint8_t, bool) noexcept override {}
    void volume(std::uint8_t, float) noexcept override {}
    void pan(std::uint8_t, float) noexcept override {}
    void polyPressure(std::uint8_t, std::uint8_t, std::uint8_t) noexcept override {}

    [[nodiscard]] bool isKeyDown(int key) const noexcept
    {
        return key >= 0 && key < 128
               && (keysDown[static_cast<std::size_t>(key >> 5)].load(std::memory_order_relaxed) & (1u << (key & 31))) != 0;
    }
    [[nodiscard]] std::uint8_t getVelocity(int key) const noexcept
    {
        return key >= 0 && key < 128 ? velocities[static_cast<std::size_t>(key)].load(std::memory_order_relaxed) : 0;
    }
    [[nodiscard]] std::uint8_t getLastKey() const noexcept { return lastKey.load(std::memory_order_relaxed); }
    [[nodiscard]] float getModWheel() const noexcept { return modWheelValue.load(std::memory_order_relaxed); }
    /** 0..1, 0.5 = centre. */
    [[nodiscard]] float getPitchBend() const noexcept { return pitchBendValue.load(std::memory_order_relaxed); }
    /** 0..1. */
    [[nodiscard]] float getChannelPressure() const noexcept { return pressureValue.load(std::memory_order_relaxed); }
    /** True after any key or pressure change; the reader clears it. */
    bool takeChanged() noexcept { return changed.exchange(false, std::memory_order_relaxed); }

private:
    void setKey(int key, std::uint8_t velocity) noexcept
    {
        auto& word = keysDown[static_cast<std::size_t>(key >> 5)];
        const std::uint32_t bit = 1u << (key & 31);
        if (velocity > 0)
            word.fetch_or(bit, std::memory_order_relaxed);
        else
            word.fetch_and(~bit, std::memory_order_relaxed);
        velocities[static_cast<std::size_t>(key)].store(velocity, std::memory_order_relaxed);
        changed.store(true, std::memory_order_relaxed);
    }

    void track(const std::uint8_t* bytes) noexcept
    {
        if (bytes == nullptr)
            return;
        const std::uint8_t status = bytes[0] & 0xF0;
        const int key = bytes[1] & 0x7F;
        const std::uint8_t value = bytes[2] & 0x7F;
        switch (status)
        {
        case 0x90:
            setKey(key, value);
            if (value > 0)
                lastKey.store(static_cast<std::uint8_t>(key), std::memory_order_relaxed);
            break;
        case 0x80: setKey(key, 0); break;
        case 0xB0:
            if (key == 1)
                modWheelValue.store(MidiEventsProcessor::dataValue(value), std::memory_order_relaxed);
            else if (key == 120 || key == 123) // all sound off and all notes off
            {
                for (auto& word : keysDown)
                    word.store(0, std::memory_order_relaxed);
                for (auto& v : velocities)
                    v.store(0, std::memory_order_relaxed);
                changed.store(true, std::memory_order_relaxed);
            }
            break;
        case 0xE0:
            pitchBendValue.store(MidiEventsProcessor::pitchBendValue(key | (value << 7)), std::memory_order_relaxed);
            break;
        case 0xD0:
            pressureValue.store(MidiEventsProcessor::dataValue(key), std::memory_order_relaxed);
            changed.store(true, std::memory_order_relaxed);
            break;
        default: break;
        }
    }

    std::atomic<bool> changed{true};
    std::array<std::atomic<std::uint32_t>, 4> keysDown{};
    std::array<std::atomic<std::uint8_t>, 128> velocities{};
    std::atomic<std::uint8_t> lastKey{0};
    std::atomic<float> modWheelValue{0.0f};
    std::atomic<float> pitchBendValue{0.5f};
    std::atomic<float> pressureValue{0.0f};
};
} // namespace Tolvane

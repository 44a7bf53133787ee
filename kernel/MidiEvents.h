#pragma once

#include "platform/vst2/VstInterface.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Tolvane
{
/** Fills a record as the kernel sends it: type 1, size 32, realtime flag, the four message
    bytes and deltaFrames (sample offset in its block); every other field 0. */
void makeVstMidiEvent(VstMidiEvent& event, std::uint8_t status, std::uint8_t data1, std::uint8_t data2,
                      std::uint8_t data3, int deltaFrames) noexcept;
/** The same from four message bytes in memory, at deltaFrames 0. */
void makeVstMidiEvent(VstMidiEvent& event, const std::uint8_t* bytes) noexcept;

/** Display name of a MIDI controller ("1 - Mod Wheel", "64 - Sustain", ...); empty for the
    numbers that have none. */
[[nodiscard]] std::string getMidiControllerName(int number);

/** A sequential reader of the events of one audio block. */
class IMidiEventsSource
{
public:
    virtual ~IMidiEventsSource() = default;
    /** The next read starts again at the first event. */
    virtual void rewind() noexcept = 0;
    /** The next event, or null when none is left. */
    virtual VstEvent* next() noexcept = 0;
    [[nodiscard]] virtual std::int64_t getNumEvents() const noexcept = 0;
};

/** A producer of events; addMidiEvent returns false when the event was dropped. */
class IMidiEventsGenerator
{
public:
    virtual ~IMidiEventsGenerator() = default;
    virtual bool addMidiEvent(std::uint8_t status, std::uint8_t data1, std::uint8_t data2, std::uint8_t data3,
                              int deltaFrames) noexcept = 0;
};

/** Reader over the pointer array of a VstEvents block. The array belongs to the block's owner
    unless ownsItems is set (then it was allocated with new[] and is freed here). */
class MidiEventsSource : public IMidiEventsSource
{
public:
    MidiEventsSource() noexcept = default;
    ~MidiEventsSource() override { freeItems(); }
    MidiEventsSource(MidiEventsSource&& other) noexcept;
    MidiEventsSource& operator=(MidiEventsSource&& other) noexcept;
    MidiEventsSource(const MidiEventsSource&) = delete;
    MidiEventsSource& operator=(const MidiEventsSource&) = delete;

    void rewind() noexcept override { position = 0; }
    VstEvent* next() noexcept override { return position < count ? items[position++] : nullptr; }
    [[nodiscard]] std::int64_t getNumEvents() const noexcept override { return count; }

    /** Reads the events of block (not owned); null or a negative count reads nothing. */
    void setEvents(const VstEvents* block) noexcept;
    /** Reads count events of an array this source takes over. */
    void setOwnedItems(std::unique_ptr<VstEvent*[]> array, std::int64_t numItems) noexcept;
    /** Reads nothing. */
    void clear() noexcept;

    /** The current event without advancing, or null. */
    [[nodiscard]] VstEvent* peek() const noexcept { return position < count ? items[position] : nullptr; }
    void advance() noexcept
    {
        if (position < count)
            ++position;
    }

private:
    void freeItems() noexcept;

    bool ownsItems = false;
    std::int64_t count = 0;
    std::int64_t position = 0;
    VstEvent* const* items = nullptr;
};
} // namespace Tolvane

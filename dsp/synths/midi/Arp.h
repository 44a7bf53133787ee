#pragma once

#include "dsp/synths/midi/MidiProcessorHandler.h"

#include <cstdint>
#include <vector>

namespace Olvex::J5M::Midi
{
/** The arpeggiator of the J106, OBSynth and Sh101 engines: keeps the held keys and plays them
    once per block as note-ons and note-offs at frames inside the block, into the engine's
    handler. Eight play modes, 1..3 octaves, ten rhythm patterns, stride, swing, gate, hold and an
    optional start on the next beat. The engine writes the settings directly. Audio thread only;
    the key list is reserved at construction and never grows past 64 keys. */
class Arp
{
public:
    static constexpr int maxKeys = 64;
    static constexpr int patternCount = 10;

    struct HeldNote
    {
        std::int32_t note = 0;
        std::uint8_t velocity = 0;
        std::uint8_t released = 0;
        std::int64_t time = 0;
    };
    struct Position
    {
        std::int32_t index = 0;
        bool ascending = true;
        std::int32_t octaveStep = 0;
    };

    explicit Arp(MidiProcessorHandler* owner = nullptr);
    virtual ~Arp();
    Arp(const Arp&) = delete;
    Arp& operator=(const Arp&) = delete;

    void keyPressed(std::int32_t note, std::int32_t velocity, std::int64_t frameTime) noexcept;
    void keyReleased(std::int32_t note) noexcept;
    void setHold(bool on) noexcept;
    /** Removes latched keys pressed more than window frames ago. */
    void dropReleasedLatched(std::int64_t window) noexcept;
    /** The block step, before the block renders. */
    void process(std::int64_t frames) noexcept;
    /** Forgets everything (a sounding note gets no note-off: the engine stops its voices). */
    void reset() noexcept;
    /** The start of a new run by mode. */
    void startPosition() noexcept;
    /** Values of a rhythm pattern (0 rest, 2 double length); count set to its length. */
    static const float* patternValues(int pattern, int& count) noexcept;

    [[nodiscard]] int heldCount() const noexcept { return static_cast<int>(notes.size()); }
    [[nodiscard]] const HeldNote& held(int i) const noexcept { return notes[static_cast<std::size_t>(i)]; }
    /** The step length L of the current state (frames). */
    [[nodiscard]] std::int64_t currentStepLength() const noexcept;

    // Members the engine sets and reads ----
    std::vector<HeldNote> notes;
    bool on = false;
    bool transportSync = false;
    bool hold = false;
    std::int32_t stepFrames = 2000;
    float gate = 0.5f;
    float swing = 0.0f;
    std::int32_t soundingNote = -1;
    std::int64_t lastEventFrame = 0;
    std::int32_t lowestIndex = -1, highestIndex = -1;
    std::int64_t lastNoteOnTime = 0;
    std::int32_t octaveRange = 1;
    std::int32_t stepCount = 0;
    MidiProcessorHandler* handler = nullptr;
    std::int32_t mode = 0;
    std::int32_t pattern = 0;
    float stepFactor = 1.0f;
    std::int32_t randomCount = 0;
    std::int32_t stride = 1;
    bool strideResetOnCycle = false;
    bool pendingNoteOff = false;
    std::int64_t blockFrames = 0;
    std::int64_t runningTime = 0;
    std::int64_t latchWindow = 0;
    Position position;
    Position savedPosition{-1, true, 0};

private:
    // Note 0 sounds too: "below 1 means none" would leave a C-2 without its note-off.
    [[nodiscard]] bool sounding() const noexcept { return soundingNote >= 0; }
    void sendNoteOff(std::int64_t frame) noexcept;
    void startStep(std::int64_t frame) noexcept;
    void advance() noexcept;
    [[nodiscard]] bool cycleEnd() const noexcept;
    void nextIndex() noexcept;
    void updateExtremes() noexcept;
    void removeAt(std::size_t i) noexcept;
    void listEmptied() noexcept;
    [[nodiscard]] int count() const noexcept { return static_cast<int>(notes.size()); }
    [[nodiscard]] int nextUp(int h) const noexcept;
    [[nodiscard]] int nextDown(int h) const noexcept;
    void octaveWrap() noexcept;
    [[nodiscard]] int range() const noexcept { return octaveRange < 1 ? 1 : (octaveRange > 3 ? 3 : octaveRange); }
};
} // namespace Olvex::J5M::Midi

#pragma once

#include <cstdint>

namespace Olvex::J5M
{
/** The MIDI notes currently held, oldest first; each note at most once, so 128 entries always
    suffice. No allocation: safe on the audio thread. */
class HeldNotes
{
public:
    HeldNotes() = default;
    virtual ~HeldNotes() = default;

    /** Appends a note not yet held (0..127) and raises changeCount; a held note changes nothing. */
    virtual void noteOn(int note) noexcept;
    /** Removes a held note keeping the order and raises changeCount. */
    virtual void noteOff(int note) noexcept;
    /** Empties the list; raises changeCount even when already empty. */
    virtual void clear() noexcept;

    /** -1 when empty, likewise for the three below. */
    [[nodiscard]] int oldestNote() const noexcept { return count > 0 ? notes[0] : -1; }
    [[nodiscard]] int newestNote() const noexcept { return count > 0 ? notes[count - 1] : -1; }
    [[nodiscard]] int highestNote() const noexcept;
    [[nodiscard]] int lowestNote() const noexcept;
    [[nodiscard]] bool isHeld(int note) const noexcept { return indexOf(note) >= 0; }

    std::int32_t changeCount = 0; ///< raised on every change; readers compare with a copy
    std::int32_t count = 0;
    std::int8_t notes[128] = {};

protected:
    [[nodiscard]] int indexOf(int note) const noexcept;
    /** Removes entry i, moving later entries down; returns false for an index out of range. */
    bool removeAt(int i) noexcept;
};

/** HeldNotes with a per-note mark for notes kept only by the sustain pedal. */
class HeldNotes_withSustain : public HeldNotes
{
public:
    /** A held note only loses its mark (changeCount unchanged); a new one is appended unmarked. */
    void noteOn(int note) noexcept override;
    /** Removes the note and its mark. */
    void noteOff(int note) noexcept override;
    [[nodiscard]] bool isSustained(int note) const noexcept;
    /** Marks a held note; a note not held changes nothing. */
    void setSustained(int note, bool mark) noexcept;

    std::uint8_t sustained[128] = {};
};

/** Held notes that name their chord after every change, keeping the last recognised chord
    while notes are released or while the notes form no new chord. Pitch classes count from A:
    (note + 3) mod 12. */
class CurrentOrLastTriad : public HeldNotes
{
public:
    void noteOn(int note) noexcept override;
    void noteOff(int note) noexcept override;
    void clear() noexcept override;

    /** Copies the chord name ("C-Maj", "Eb-min", "G-sus4"; at most 7 characters and a NUL)
        into buffer when given; returns chordNameIndex. */
    int chordName(char* buffer) const noexcept;
    /** Name index 0..35 (root x 3 + quality) for a chord kind and root pitch class. */
    [[nodiscard]] int nameIndexFor(int kind, int root) const noexcept;
    /** The 36 names, index = root x 3 + quality (0 "Maj", 1 "min", 2 "sus4"). */
    static const char* nameAt(int index) noexcept;

    std::int32_t chordKind = 0; ///< 0 none, 1 single, 2 fifth, 3 major third, 4 minor third, 5 major, 6 minor, 7 sus4, 8 min7, 9 dom7, 10 maj7
    std::int32_t chordRoot = 0; ///< pitch class 0..11 from A
    std::int32_t chordNameIndex = 0;
    float pitchRecency[12] = {}; ///< 1 when present at the last analysis, x 0.99 per analysis absent
    std::uint8_t lastPitchSet[12] = {};

private:
    void analyseChord() noexcept;
};
} // namespace Olvex::J5M

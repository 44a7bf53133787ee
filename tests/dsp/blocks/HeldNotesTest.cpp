#include "dsp/blocks/analysis/HeldNotes.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

using namespace Olvex::J5M;

namespace
{
std::string name(const CurrentOrLastTriad& t)
{
    char buffer[16] = {};
    t.chordName(buffer);
    return buffer;
}

void press(CurrentOrLastTriad& t, std::initializer_list<int> notes)
{
    for (int n : notes)
        t.noteOn(n);
}

void release(CurrentOrLastTriad& t, std::initializer_list<int> notes)
{
    for (int n : notes)
        t.noteOff(n);
}
} // namespace

TEST(HeldNotes, ListOperationsAndChangeCount)
{
    HeldNotes h;
    EXPECT_EQ(h.oldestNote(), -1);
    EXPECT_EQ(h.newestNote(), -1);
    EXPECT_EQ(h.highestNote(), -1);
    EXPECT_EQ(h.lowestNote(), -1);
    for (int n : {60, 72, 48, 60})
        h.noteOn(n);
    EXPECT_EQ(h.count, 3);
    EXPECT_EQ(h.changeCount, 3); // the repeated 60 changed nothing
    EXPECT_EQ(h.oldestNote(), 60);
    EXPECT_EQ(h.newestNote(), 48);
    EXPECT_EQ(h.highestNote(), 72);
    EXPECT_EQ(h.lowestNote(), 48);
    h.noteOff(61);
    EXPECT_EQ(h.changeCount, 3);
    h.noteOff(72);
    EXPECT_EQ(h.notes[0], 60);
    EXPECT_EQ(h.notes[1], 48);
    EXPECT_EQ(h.changeCount, 4);
    h.clear();
    h.clear();
    EXPECT_EQ(h.changeCount, 6);
    h.noteOn(-1);
    h.noteOn(128);
    EXPECT_EQ(h.count, 0);
}

TEST(HeldNotes, SustainMarksMoveWithTheirNotes)
{
    HeldNotes_withSustain h;
    h.noteOn(60);
    h.noteOn(64);
    h.noteOn(67);
    h.setSustained(64, true);
    h.setSustained(67, true);
    h.setSustained(50, true);
    const int before = h.changeCount;
    h.noteOn(64); // pressed again: mark cleared, no change
    EXPECT_FALSE(h.isSustained(64));
    EXPECT_EQ(h.changeCount, before);
    h.noteOff(60);
    EXPECT_TRUE(h.isSustained(67));
    EXPECT_FALSE(h.isSustained(64));
    EXPECT_FALSE(h.isSustained(50));
}

TEST(CurrentOrLastTriad, NamesChordsByTheirTrueRoot)
{
    struct Case
    {
        std::initializer_list<int> notes;
        const char* expected;
    } cases[] = {
        {{60, 64, 67}, "C-Maj"}, {{67, 71, 74}, "G-Maj"}, {{62, 65, 69}, "D-min"}, {{57, 60, 64}, "A-min"},
        {{60, 65, 67}, "C-sus4"}, {{60, 62, 67}, "G-sus4"}, {{79, 52, 36}, "C-Maj"}, // octave and order do not matter
    };
    for (const Case& c : cases)
    {
        CurrentOrLastTriad t;
        press(t, c.notes);
        EXPECT_EQ(name(t), c.expected);
    }
}

TEST(CurrentOrLastTriad, KeepsTheLastChordWhileItsNotesAreReleased)
{
    CurrentOrLastTriad t;
    press(t, {60, 64, 67});
    release(t, {60});
    EXPECT_EQ(name(t), "C-Maj");
    release(t, {64, 67});
    EXPECT_EQ(name(t), "C-Maj");
    press(t, {62}); // a single key never changes the name
    EXPECT_EQ(name(t), "C-Maj");
    EXPECT_EQ(t.chordName(nullptr), 9);
}

TEST(CurrentOrLastTriad, AThirdHeardEarlierDecidesAFifth)
{
    struct Case
    {
        int earlier; ///< -1: none
        const char* expected;
    } cases[] = {{64, "C-Maj"}, {63, "C-min"}, {-1, "C-Maj"}};
    for (const Case& c : cases)
    {
        CurrentOrLastTriad t;
        if (c.earlier >= 0)
        {
            t.noteOn(c.earlier);
            t.noteOff(c.earlier);
        }
        press(t, {60, 67});
        EXPECT_EQ(name(t), c.expected) << "earlier " << c.earlier;
    }
}

TEST(CurrentOrLastTriad, QualityChangesOnTheSameRoot)
{
    CurrentOrLastTriad t;
    press(t, {60, 64, 67});
    release(t, {64});
    press(t, {63});
    EXPECT_EQ(name(t), "C-min");
    EXPECT_EQ(t.chordKind, 6);

    // C and G first adopt the fifth, then E the major triad (kind 5); C then E would adopt the
    // major third and keep it, as thirds and triads share a quality group.
    CurrentOrLastTriad maj7;
    press(maj7, {60, 67, 64});
    EXPECT_EQ(maj7.chordKind, 5);
    press(maj7, {71});
    EXPECT_EQ(maj7.chordKind, 5); // major seventh lies outside kinds 3-9: the triad stays

    CurrentOrLastTriad dom7;
    press(dom7, {60, 67, 64, 70});
    EXPECT_EQ(dom7.chordKind, 9);
    EXPECT_EQ(name(dom7), "C-Maj");
}

TEST(CurrentOrLastTriad, ManyPitchClassesReduceOrFallBack)
{
    CurrentOrLastTriad t;
    press(t, {60, 64, 67});
    press(t, {62, 65, 69}); // six classes: reduced and perhaps renamed
    const std::string before = name(t);
    press(t, {71}); // seven
    EXPECT_EQ(t.chordKind, 0);
    EXPECT_EQ(t.chordRoot, 0);
    EXPECT_EQ(name(t), before);

    // F and Gb first (no chord up to four classes), then C E G: the five classes reduce to the
    // three least dissonant, C E G, and the chord is adopted only through that reduction.
    CurrentOrLastTriad r;
    press(r, {65, 66, 60, 64});
    EXPECT_EQ(r.chordKind, 0);
    press(r, {67});
    EXPECT_EQ(name(r), "C-Maj");
}

#include "dsp/blocks/analysis/HeldNotes.h"

#include <cstring>
#include <initializer_list>

namespace Olvex::J5M
{
// Held notes ----

int HeldNotes::indexOf(int note) const noexcept
{
    for (int i = 0; i < count; ++i)
        if (notes[i] == note)
            return i;
    return -1;
}

bool HeldNotes::removeAt(int i) noexcept
{
    if (i < 0 || i >= count)
        return false;
    for (int j = i + 1; j < count; ++j)
        notes[j - 1] = notes[j];
    --count;
    ++changeCount;
    return true;
}

void HeldNotes::noteOn(int note) noexcept
{
    if (note < 0 || note > 127 || isHeld(note) || count >= 128)
        return;
    notes[count++] = static_cast<std::int8_t>(note);
    ++changeCount;
}

void HeldNotes::noteOff(int note) noexcept { removeAt(indexOf(note)); }

void HeldNotes::clear() noexcept
{
    count = 0;
    ++changeCount;
}

int HeldNotes::highestNote() const noexcept
{
    int best = -1;
    for (int i = 0; i < count; ++i)
        best = notes[i] > best ? notes[i] : best;
    return best;
}

int HeldNotes::lowestNote() const noexcept
{
    int best = count > 0 ? notes[0] : -1;
    for (int i = 1; i < count; ++i)
        best = notes[i] < best ? notes[i] : best;
    return best;
}

// With sustain ----

void HeldNotes_withSustain::noteOn(int note) noexcept
{
    if (const int i = indexOf(note); i >= 0)
    {
        sustained[i] = 0;
        return;
    }
    const int before = count;
    HeldNotes::noteOn(note);
    if (count > before)
        sustained[count - 1] = 0;
}

void HeldNotes_withSustain::noteOff(int note) noexcept
{
    const int i = indexOf(note);
    if (i < 0)
        return;
    for (int j = i + 1; j < count; ++j)
        sustained[j - 1] = sustained[j];
    removeAt(i);
}

bool HeldNotes_withSustain::isSustained(int note) const noexcept
{
    const int i = indexOf(note);
    return i >= 0 && sustained[i] != 0;
}

void HeldNotes_withSustain::setSustained(int note, bool mark) noexcept
{
    if (const int i = indexOf(note); i >= 0)
        sustained[i] = mark ? 1 : 0;
}

// Chord tracking ----

namespace
{
const char chordNames[36][16] = {"A-Maj",  "A-min",  "A-sus4",  "Bb-Maj", "Bb-min", "Bb-sus4", "B-Maj",  "B-min",  "B-sus4",
                                 "C-Maj",  "C-min",  "C-sus4",  "Db-Maj", "Db-min", "Db-sus4", "D-Maj",  "D-min",  "D-sus4",
                                 "Eb-Maj", "Eb-min", "Eb-sus4", "E-Maj",  "E-min",  "E-sus4",  "F-Maj",  "F-min",  "F-sus4",
                                 "Gb-Maj", "Gb-min", "Gb-sus4", "G-Maj",  "G-min",  "G-sus4",  "Ab-Maj", "Ab-min", "Ab-sus4"};

/** Quality group per kind: a change of kind on the same root within a group is no new chord. */
constexpr int kindGroup[11] = {0, 0, 0, 1, 2, 1, 2, 3, 4, 5, 6};

struct Pattern
{
    std::uint16_t bits; ///< semitones above the lowest pitch class
    std::uint8_t kind;
    std::uint8_t rootOffset;
};

constexpr std::uint16_t bitsOf(std::initializer_list<int> semitones)
{
    std::uint16_t b = 0;
    for (int s : semitones)
        b = static_cast<std::uint16_t>(b | (1u << s));
    return b;
}

// Every rotation of each chord as it lies above the lowest pitch class counted from A.
constexpr Pattern patterns[] = {
    {bitsOf({0}), 1, 0},           {bitsOf({0, 3}), 4, 0},        {bitsOf({0, 4}), 3, 0},        {bitsOf({0, 5}), 2, 5},
    {bitsOf({0, 7}), 2, 0},        {bitsOf({0, 8}), 3, 8},        {bitsOf({0, 9}), 4, 9},        {bitsOf({0, 2, 7}), 7, 7},
    {bitsOf({0, 3, 7}), 6, 0},     {bitsOf({0, 4, 7}), 5, 0},     {bitsOf({0, 5, 7}), 7, 0},     {bitsOf({0, 3, 8}), 5, 8},
    {bitsOf({0, 5, 8}), 6, 5},     {bitsOf({0, 4, 9}), 6, 9},     {bitsOf({0, 5, 9}), 5, 5},     {bitsOf({0, 5, 10}), 7, 5},
    {bitsOf({0, 1, 5, 8}), 10, 1}, {bitsOf({0, 3, 5, 8}), 8, 5},  {bitsOf({0, 3, 6, 8}), 9, 8},  {bitsOf({0, 3, 7, 8}), 10, 8},
    {bitsOf({0, 2, 5, 9}), 8, 2},  {bitsOf({0, 3, 5, 9}), 9, 5},  {bitsOf({0, 4, 5, 9}), 10, 5}, {bitsOf({0, 2, 6, 9}), 9, 2},
    {bitsOf({0, 4, 7, 9}), 8, 9},  {bitsOf({0, 3, 7, 10}), 8, 0}, {bitsOf({0, 4, 7, 10}), 9, 0}, {bitsOf({0, 4, 7, 11}), 10, 0},
};

float dissonanceWeight(int d) noexcept
{
    switch (d)
    {
    case 1: return 5.0f;
    case 2: return 4.0f;
    case 3:
    case 4: return 1.5f;
    case 5: return 0.1f;
    default: return 8.0f; // tritone
    }
}
} // namespace

const char* CurrentOrLastTriad::nameAt(int index) noexcept { return index >= 0 && index < 36 ? chordNames[index] : ""; }

void CurrentOrLastTriad::noteOn(int note) noexcept
{
    HeldNotes::noteOn(note);
    analyseChord();
}

void CurrentOrLastTriad::noteOff(int note) noexcept
{
    HeldNotes::noteOff(note);
    analyseChord();
}

void CurrentOrLastTriad::clear() noexcept
{
    HeldNotes::clear();
    analyseChord();
}

int CurrentOrLastTriad::chordName(char* buffer) const noexcept
{
    if (buffer)
        std::strcpy(buffer, nameAt(chordNameIndex));
    return chordNameIndex;
}

int CurrentOrLastTriad::nameIndexFor(int kind, int root) const noexcept
{
    switch (kind)
    {
    case 3:
    case 5:
    case 9:
    case 10: return root * 3;
    case 4:
    case 6:
    case 8: return root * 3 + 1;
    case 7: return root * 3 + 2;
    default: // no third in the chord: the third heard more recently decides
        return pitchRecency[(root + 3) % 12] > pitchRecency[(root + 4) % 12] ? root * 3 + 1 : root * 3;
    }
}

void CurrentOrLastTriad::analyseChord() noexcept
{
    bool present[12] = {};
    int counts[12] = {};
    for (int i = 0; i < count; ++i)
    {
        const int pc = (notes[i] + 3) % 12;
        present[pc] = true;
        ++counts[pc];
    }
    int n = 0;
    for (bool p : present)
        n += p ? 1 : 0;

    if (n > 6)
    {
        chordKind = chordRoot = 0;
        return;
    }
    if (n >= 5)
    {
        // Keep the three least dissonant pitch classes; scores are taken once.
        float score[12] = {};
        for (int j = 0; j < 12; ++j)
            for (int k = 0; k < 12 && present[j]; ++k)
                if (k != j && present[k])
                {
                    int d = j > k ? j - k : k - j;
                    d = d > 6 ? 12 - d : d;
                    score[j] += static_cast<float>(counts[k]) * dissonanceWeight(d);
                }
        for (; n > 3; --n)
        {
            int worst = -1;
            for (int j = 0; j < 12; ++j)
                if (present[j] && (worst < 0 || score[j] > score[worst]))
                    worst = j;
            present[worst] = false;
            counts[worst] = 0;
        }
    }

    int a = 0, r = 0;
    if (n > 0)
    {
        int L = 0;
        while (!present[L])
            ++L;
        std::uint16_t bits = 0;
        for (int p = L; p < 12; ++p)
            if (present[p])
                bits = static_cast<std::uint16_t>(bits | (1u << (p - L)));
        for (const Pattern& pt : patterns)
            if (pt.bits == bits)
            {
                a = pt.kind;
                r = (L + pt.rootOffset) % 12;
                break;
            }
    }

    for (int p = 0; p < 12; ++p)
        pitchRecency[p] = present[p] ? 1.0f : pitchRecency[p] * 0.99f;

    const int K = chordKind, R = chordRoot;
    bool adopt = false, confirm = false;
    bool decide = false;
    if (n > 2 && r == R)
    {
        if (a <= 1)
            confirm = a == K;
        else
            decide = true;
    }
    else
    {
        bool subset = true;
        for (int p = 0; p < 12; ++p)
            if (present[p] && !lastPitchSet[p])
                subset = false;
        decide = !(a <= 1 || subset);
    }
    if (decide)
    {
        if (a == K && r == R)
            confirm = n >= 3;
        else if (r != R)
            adopt = true;
        else if (a < 3 || a > 9 || kindGroup[a] == kindGroup[K])
            confirm = n >= 3;
        else
            adopt = true;
    }

    if (adopt)
    {
        chordKind = a;
        chordRoot = r;
        chordNameIndex = nameIndexFor(a, r);
    }
    if (adopt || confirm)
        for (int p = 0; p < 12; ++p)
            lastPitchSet[p] = present[p] ? 1 : 0;
}
} // namespace Olvex::J5M

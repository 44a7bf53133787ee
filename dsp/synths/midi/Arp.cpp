#include "dsp/synths/midi/Arp.h"

#include "dsp/core/J5Random.h"

#include <algorithm>

namespace Olvex::J5M::Midi
{
namespace
{
// Rhythm patterns: step factors, 0 a rest, 2 a step of double length.
constexpr float arpPatternValues[Arp::patternCount][4] = {
    {1, 1, 1, 1}, {1, 1, 2, 0}, {0, 1, 0, 1}, {2, 1, 1, 0}, {1, 1, 0, 1},
    {2, 0, 1, 0}, {1, 1, 1, 0}, {0, 0, 1, 1}, {1, 0, 2, 0}, {1, 1, 0, 0},
};
constexpr int arpPatternLengths[Arp::patternCount] = {4, 3, 4, 3, 4, 3, 4, 4, 3, 4};
} // namespace

Arp::Arp(MidiProcessorHandler* owner) : handler(owner) { notes.reserve(maxKeys); }

Arp::~Arp() = default;

const float* Arp::patternValues(int p, int& n) noexcept
{
    const int i = p >= 0 && p < patternCount ? p : 0;
    n = arpPatternLengths[i];
    return arpPatternValues[i];
}

// Key list ----

void Arp::updateExtremes() noexcept
{
    lowestIndex = highestIndex = -1;
    for (int i = 0; i < count(); ++i)
    {
        const int n = notes[static_cast<std::size_t>(i)].note;
        if (lowestIndex < 0 || n < notes[static_cast<std::size_t>(lowestIndex)].note)
            lowestIndex = i;
        if (highestIndex < 0 || n > notes[static_cast<std::size_t>(highestIndex)].note)
            highestIndex = i;
    }
}

void Arp::removeAt(std::size_t i) noexcept { notes.erase(notes.begin() + static_cast<std::ptrdiff_t>(i)); }

void Arp::listEmptied() noexcept
{
    runningTime = 0;
    if (sounding())
        pendingNoteOff = true;
}

void Arp::keyPressed(std::int32_t note, std::int32_t velocity, std::int64_t frameTime) noexcept
{
    if (count() >= maxKeys)
        return;
    for (std::size_t i = notes.size(); i-- > 0;)
        if (notes[i].note == note)
            removeAt(i);
    if (notes.empty())
    {
        if (sounding())
        {
            sendNoteOff(frameTime);
            lastEventFrame = frameTime;
        }
        pendingNoteOff = false;
    }
    HeldNote h;
    h.note = note;
    h.velocity = static_cast<std::uint8_t>(std::clamp(velocity, 0, 127));
    h.released = 0;
    h.time = runningTime;
    notes.push_back(h); // within the reserved 64: no allocation
    updateExtremes();
    if (count() != 1)
        return;
    startPosition();
    if (!on)
        return;
    const J5StreamCopy* info = handler ? handler->streamInfo() : nullptr;
    if (transportSync && info && info->playing && info->samplesPerBeat > 0.0)
    {
        const double p = info->songPosition;
        const double s = info->samplesPerBeat;
        const std::int64_t m = static_cast<std::int64_t>(s) -
                               static_cast<std::int64_t>((p - static_cast<double>(static_cast<std::int64_t>(p))) * s);
        if (frameTime <= m && m < blockFrames)
            startStep(m);
        else
            lastNoteOnTime = runningTime + m - currentStepLength();
    }
    else
        startStep(frameTime);
}

void Arp::keyReleased(std::int32_t note) noexcept
{
    for (std::size_t i = 0; i < notes.size(); ++i)
    {
        if (notes[i].note != note)
            continue;
        if (hold && latchWindow == 0)
        {
            notes[i].released = 1;
            return;
        }
        removeAt(i);
        updateExtremes();
        if (notes.empty())
            listEmptied();
        return;
    }
}

void Arp::setHold(bool h) noexcept
{
    hold = h;
    if (h)
        return;
    const bool had = !notes.empty();
    notes.erase(std::remove_if(notes.begin(), notes.end(), [](const HeldNote& n) { return n.released != 0; }), notes.end());
    updateExtremes();
    if (had && notes.empty())
        listEmptied();
}

void Arp::dropReleasedLatched(std::int64_t window) noexcept
{
    const bool had = !notes.empty();
    notes.erase(std::remove_if(notes.begin(), notes.end(),
                               [&](const HeldNote& n) { return n.released != 0 && runningTime - n.time > window; }),
                notes.end());
    updateExtremes();
    if (had && notes.empty())
        listEmptied();
}

void Arp::reset() noexcept
{
    lastEventFrame = 0;
    soundingNote = -1;
    notes.clear();
    position = Position{};
    savedPosition.index = -1;
    lowestIndex = highestIndex = -1;
    randomCount = 0;
    stepCount = 0;
    lastNoteOnTime = 0;
    pendingNoteOff = false;
    runningTime = 0;
    latchWindow = 0;
}

void Arp::startPosition() noexcept
{
    position = Position{};
    savedPosition.index = -1;
    stepCount = 0;
    switch (mode)
    {
    case 1:
    case 3:
    case 4: position.index = lowestIndex; break;
    case 2:
    case 5:
    case 6:
        position.index = highestIndex;
        position.octaveStep = range() - 1;
        position.ascending = false;
        break;
    case 7:
        position.index = static_cast<std::int32_t>(randomUnipolar() * static_cast<float>(count()) + 0.5f);
        randomCount = 0;
        break;
    default: break;
    }
    if (position.index < 0 || position.index >= count())
        position.index = 0;
}

// Steps ----

std::int64_t Arp::currentStepLength() const noexcept
{
    // Float arithmetic as the engines' settings are floats: 1000 x (1 - 0.2f) is 800, not 799.
    const float s = (stepCount & 1) ? swing : -swing;
    const float f = stepFactor == 0.0f ? 1.0f : stepFactor;
    float l = static_cast<float>(stepFrames) * (1.0f + s) * f;
    if (sounding())
        l *= gate;
    // A step of less than one frame would fire forever at the same frame.
    return std::max<std::int64_t>(1, static_cast<std::int64_t>(l));
}

void Arp::sendNoteOff(std::int64_t frame) noexcept
{
    if (handler)
        handler->noteOff(soundingNote + 12 * position.octaveStep, static_cast<std::int32_t>(frame));
    soundingNote = -1;
}

void Arp::startStep(std::int64_t frame) noexcept
{
    if (sounding())
    {
        sendNoteOff(frame);
        lastEventFrame = frame;
    }
    if (position.index < 0 || position.index >= count())
        position.index = 0;
    int length = 0;
    const float* values = patternValues(pattern, length);
    stepFactor = values[stepCount % length];
    lastNoteOnTime = runningTime + frame;
    ++stepCount;
    if (stepFactor == 0.0f || notes.empty())
        return;
    const HeldNote& h = notes[static_cast<std::size_t>(position.index)];
    soundingNote = h.note;
    if (handler)
        handler->noteOn(soundingNote + 12 * position.octaveStep, h.velocity, static_cast<std::int32_t>(frame));
    lastEventFrame = frame;
}

void Arp::process(std::int64_t n) noexcept
{
    if (latchWindow != 0)
        latchWindow = std::max<std::int64_t>(latchWindow - n, 0);
    blockFrames = n;
    if (pendingNoteOff && sounding())
    {
        pendingNoteOff = false;
        sendNoteOff(lastEventFrame);
    }
    lastEventFrame = 0;
    std::int64_t pos = 0;
    for (;;)
    {
        const std::int64_t e = lastNoteOnTime + currentStepLength();
        std::int64_t f = e - runningTime;
        if (f >= n)
            break;
        f = std::max(f, pos);
        pos = f;
        if (sounding())
        {
            sendNoteOff(pos);
            lastEventFrame = pos;
            advance();
        }
        else if (notes.empty() || !on)
            break;
        else
            startStep(pos);
    }
    runningTime += n;
}

// Order of play ----

void Arp::octaveWrap() noexcept
{
    if (++position.octaveStep >= range())
        position.octaveStep = 0;
}

int Arp::nextUp(int h) const noexcept
{
    int best = -1;
    for (int i = 0; i < count(); ++i)
    {
        const int n = notes[static_cast<std::size_t>(i)].note;
        if (n > h && (best < 0 || n < notes[static_cast<std::size_t>(best)].note))
            best = i;
    }
    return best;
}

int Arp::nextDown(int h) const noexcept
{
    int best = -1;
    for (int i = 0; i < count(); ++i)
    {
        const int n = notes[static_cast<std::size_t>(i)].note;
        if (n < h && (best < 0 || n > notes[static_cast<std::size_t>(best)].note))
            best = i;
    }
    return best;
}

bool Arp::cycleEnd() const noexcept
{
    const int top = range() - 1;
    switch (mode)
    {
    case 0: return position.index >= count() - 1;
    case 1: return position.index == highestIndex && position.octaveStep == top;
    case 2: return position.index == lowestIndex && position.octaveStep == 0;
    case 3:
    case 4: return !position.ascending && position.index == lowestIndex && position.octaveStep == 0;
    case 5:
    case 6: return position.ascending && position.index == highestIndex && position.octaveStep == top;
    default: return randomCount >= count() - 1;
    }
}

void Arp::advance() noexcept
{
    if (notes.empty())
        return;
    if (stride <= 1)
        nextIndex();
    else if (strideResetOnCycle && cycleEnd())
    {
        savedPosition.index = -1;
        nextIndex();
    }
    else if (savedPosition.index != -1)
    {
        position = savedPosition;
        savedPosition.index = -1;
    }
    else
    {
        nextIndex();
        savedPosition = position;
        for (int i = 1; i < stride; ++i)
            nextIndex();
    }
}

void Arp::nextIndex() noexcept
{
    if (notes.empty())
        return;
    Position& p = position;
    if (p.index < 0 || p.index >= count())
        p.index = 0;
    const int h = notes[static_cast<std::size_t>(p.index)].note;
    const int r = range();
    const int highest = highestIndex >= 0 ? notes[static_cast<std::size_t>(highestIndex)].note : -1;
    const int lowest = lowestIndex >= 0 ? notes[static_cast<std::size_t>(lowestIndex)].note : 128;
    const bool single = count() == 1;
    auto up = [&] {
        const int i = nextUp(h);
        p.index = i >= 0 ? i : lowestIndex;
    };
    auto down = [&] {
        const int i = nextDown(h);
        p.index = i >= 0 ? i : highestIndex;
    };
    switch (mode)
    {
    case 0:
        if (++p.index >= count())
        {
            p.index = 0;
            octaveWrap();
        }
        break;
    case 1:
    {
        const int i = nextUp(h);
        if (i >= 0)
            p.index = i;
        else
        {
            p.index = lowestIndex;
            octaveWrap();
        }
        break;
    }
    case 2:
    {
        const int i = nextDown(h);
        if (i >= 0)
            p.index = i;
        else
        {
            p.index = highestIndex;
            p.octaveStep = p.octaveStep == 0 ? r - 1 : p.octaveStep - 1;
        }
        break;
    }
    case 3:
    case 5:
    case 4:
    case 6:
    {
        const bool repeatTurns = mode == 4 || mode == 6;
        if (p.ascending && h >= highest)
        {
            if (++p.octaveStep < r)
            {
                if (repeatTurns)
                    p.index = lowestIndex;
                else
                    up();
            }
            else if (repeatTurns)
            {
                p.octaveStep = r - 1;
                p.ascending = false; // the top note sounds again
            }
            else
            {
                p.octaveStep = (single && r >= 2) ? r - 2 : r - 1;
                p.ascending = false;
                down();
            }
        }
        else if (!p.ascending && h <= lowest)
        {
            if (p.octaveStep-- > 0)
            {
                if (repeatTurns)
                    p.index = highestIndex;
                else
                    down();
            }
            else if (repeatTurns)
            {
                p.octaveStep = 0;
                p.ascending = true; // the bottom note sounds again
            }
            else
            {
                p.octaveStep = (single && r >= 2) ? 1 : 0;
                p.ascending = true;
                up();
            }
        }
        else if (p.ascending)
            up();
        else
            down();
        break;
    }
    default:
        p.index = static_cast<std::int32_t>(randomUnipolar() * static_cast<float>(count()) + 0.5f);
        if (++randomCount >= count())
        {
            randomCount = 0;
            octaveWrap();
        }
        break;
    }
    if (p.index < 0 || p.index >= count())
        p.index = 0;
}
} // namespace Olvex::J5M::Midi

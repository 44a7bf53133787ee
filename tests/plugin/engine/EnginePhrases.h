#pragma once

// What the engine's second-pass tests play and compare: phrases of channel messages at frames,
// and takes of interleaved stereo frames.

#include "tests/plugin/engine/EngineFixture.h"

#include "kernel/MidiEvents.h"
#include "platform/vst2/VstInterface.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace EngineTest::Phrases
{
/** Presets whose sound runs on through silence by their own definition, so notes after a pause
    meet it elsewhere: a free-running LFO in global mode, effects whose sweeps run freely. */
inline bool runsFreely(const std::string& preset)
{
    return preset == "lfo-swept-pad.zntp" || preset == "pad-chorus-phaser.zntp";
}

/** Presets whose voices draw noise (saw-sh101f's filter): each note start draws a new sequence,
    counted from the song's start, so a lap of the host's loop that plays on does not replay the
    noise of the lap before. */
inline bool drawsNoise(const std::string& preset)
{
    return preset == "saw-sh101f.zntp";
}

/** A channel message at a frame of the pass. */
struct Event
{
    int frame;
    std::uint8_t status, data1, data2;
};
using Phrase = std::vector<Event>;

/** Note on and note off of key on channel 1. */
inline void addNote(Phrase& phrase, std::uint8_t key, int on, int off, std::uint8_t velocity = 100)
{
    phrase.push_back({on, 0x90, key, velocity});
    phrase.push_back({off, 0x80, key, 0});
}

inline void sortByFrame(Phrase& phrase)
{
    std::stable_sort(phrase.begin(), phrase.end(), [](const Event& a, const Event& b) { return a.frame < b.frame; });
}

/** A phrase of a little over a second at 48 kHz (its length no whole number of control blocks):
    a chord, a note that glides from it, a bend that returns to the centre, short notes, all ended
    by its end. */
inline Phrase eventfulPhrase(float rate, int& frames)
{
    const auto at = [rate](double seconds) { return static_cast<int>(seconds * rate); };
    Phrase p;
    addNote(p, 48, 0, at(0.6), 100);
    addNote(p, 55, 0, at(0.6), 90);
    addNote(p, 64, 0, at(0.6), 80);
    addNote(p, 72, at(0.25), at(0.7));
    p.push_back({at(0.4), 0xE0, 0x00, 0x60});
    p.push_back({at(0.5), 0xE0, 0x00, 0x40});
    const std::uint8_t runs[] = {52, 57, 62, 69};
    for (int i = 0; i < 4; ++i)
        addNote(p, runs[i], at(0.75 + 0.05 * i), at(0.78 + 0.05 * i), static_cast<std::uint8_t>(70 + 10 * i));
    sortByFrame(p);
    frames = at(1.27) + 37;
    return p;
}

/** A phrase's events handed to an engine block by block, as a host's processEvents hands them. */
class PhraseEvents
{
public:
    /** Sends the events of phrase from next on that fall in [done, done + count) (at most
        kMaxEvents of them), each at its offset in the block, and returns the index after them. */
    template <typename Engine>
    std::size_t send(Engine& engine, const Phrase& phrase, std::size_t next, int done, int count)
    {
        int n = 0;
        for (; next < phrase.size() && phrase[next].frame < done + count && n < kMaxEvents; ++next, ++n)
        {
            const Event& e = phrase[next];
            Tolvane::makeVstMidiEvent(store[static_cast<std::size_t>(n)], e.status, e.data1, e.data2, 0, e.frame - done);
            events->events[n] = reinterpret_cast<VstEvent*>(&store[static_cast<std::size_t>(n)]);
        }
        if (n > 0)
        {
            events->numEvents = n;
            engine.processEvents(events.get());
        }
        return next;
    }

private:
    static constexpr int kMaxEvents = 512;
    VstEventsPtr events = allocateVstEvents(kMaxEvents);
    std::vector<VstMidiEvent> store = std::vector<VstMidiEvent>(kMaxEvents);
};

/** Interleaved stereo frames. */
using Take = std::vector<float>;

inline float peakOf(const Take& take, std::size_t fromFrame = 0)
{
    float peak = 0.0f;
    for (std::size_t i = 2 * fromFrame; i < take.size(); ++i)
        peak = std::max(peak, std::fabs(take[i]));
    return peak;
}

/** Empty where got is within tolerance of want everywhere (0: bit for bit), else where they first
    differ by more ("frame N is x where <what> y") and by how much at worst. */
inline std::string difference(const Take& got, const Take& want, const std::string& what, float tolerance = 0.0f)
{
    if (got.size() != want.size())
        return std::to_string(got.size()) + " samples where " + what + " " + std::to_string(want.size());
    std::size_t differs = got.size();
    float worst = 0.0f;
    for (std::size_t i = 0; i < got.size(); ++i)
    {
        const float d = std::fabs(got[i] - want[i]);
        if (!(d <= tolerance) && differs == got.size())
            differs = i;
        worst = std::max(worst, d);
    }
    if (differs == got.size())
        return {};
    std::ostringstream text;
    text.precision(9);
    text << "frame " << differs / 2 << " is " << got[differs] << " where " << what << " " << want[differs] << " (at worst " << worst
         << " apart)";
    return text.str();
}
} // namespace EngineTest::Phrases

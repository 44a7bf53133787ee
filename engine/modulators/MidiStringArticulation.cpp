#include "engine/modulators/MidiStringArticulation.h"

#include "engine/modules/ModuleFactories.h"
#include "kernel/VoiceManager.h"

#include <cstdlib>

namespace Znt
{
const ZntPluginInfo MidiStringArticulation::info{"@MidiStringArticulation", "String Articulation", "Filtering", 0x0016, 0, 0.1f};

bool MidiStringArticulation::registerType() { return registerModuleType<ZntMidiPlayer, MidiStringArticulation>(info); }

namespace
{
MidiStringArticulation::Strings defaultStrings()
{
    return {{28, 33, 38, 43}, {"E", "A", "D", "G"}, 750};
}
} // namespace

// Settings ---------------------------------------------------------------------------------------

MidiStringArticulation::MidiStringArticulationSettings::MidiStringArticulationSettings() { resetToDefaults(); }

void MidiStringArticulation::MidiStringArticulationSettings::getState(picojson::value& out)
{
    picojson::array names;
    for (const std::string& name : strings.articulation)
        names.emplace_back(name);
    picojson::array notes;
    for (std::int64_t note : strings.notes)
        notes.emplace_back(note);
    picojson::object o;
    o["articulation"] = picojson::value(std::move(names));
    o["notes"] = picojson::value(std::move(notes));
    o["resetMs"] = picojson::value(strings.resetMs);
    out = picojson::value(std::move(o));
}

bool MidiStringArticulation::MidiStringArticulationSettings::setState(const picojson::value& value)
{
    Strings next = defaultStrings();
    if (const auto* names = Tolvane::Json::getAs<picojson::array>(value, "articulation"))
    {
        std::vector<std::string> read;
        bool valid = true;
        for (const picojson::value& name : *names)
        {
            valid = valid && name.is<std::string>();
            if (valid)
                read.push_back(name.get<std::string>());
        }
        if (valid)
            next.articulation = std::move(read);
    }
    if (const auto* notes = Tolvane::Json::getAs<picojson::array>(value, "notes"))
    {
        std::vector<std::int64_t> read;
        bool valid = true;
        for (const picojson::value& note : *notes)
        {
            valid = valid && note.is<std::int64_t>();
            if (valid)
                read.push_back(note.get<std::int64_t>());
        }
        if (valid)
            next.notes = std::move(read);
    }
    next.resetMs = Tolvane::Json::getInt(value, "resetMs", 750);
    setStrings(std::move(next));
    return true;
}

void MidiStringArticulation::MidiStringArticulationSettings::resetToDefaults() { setStrings(defaultStrings()); }

void MidiStringArticulation::MidiStringArticulationSettings::setStrings(Strings next)
{
    strings = next;
    published.publish(std::make_unique<const Strings>(std::move(next)));
}

std::int32_t MidiStringArticulation::MidiStringArticulationSettings::getResetMs() const noexcept
{
    return static_cast<std::int32_t>(strings.resetMs);
}

// Voice ------------------------------------------------------------------------------------------

bool MidiStringArticulation::Voice::render(float**, float**, int, int count) noexcept
{
    framesSinceNoteOn += count;
    if (framesSinceNoteOn > player->idleThreshold())
    {
        framesSinceNoteOn = 0;
        player->forgetHand();
    }
    return true;
}

void MidiStringArticulation::Voice::startVoice() noexcept
{
    MidiPlayerVoice::startVoice();
    framesSinceNoteOn = 0;
    player->forgetHand();
}

void MidiStringArticulation::Voice::suspend() noexcept
{
    MidiPlayerVoice::suspend();
    framesSinceNoteOn = 0;
    player->forgetHand();
}

bool MidiStringArticulation::Voice::processMidiEvent(const VstMidiEvent& event) noexcept
{
    const auto status = static_cast<unsigned char>(event.midiData[0]);
    const auto velocity = static_cast<unsigned char>(event.midiData[2]);
    if ((status & 0xf0) != 0x90 || velocity == 0)
        return true;
    framesSinceNoteOn = 0;
    return player->chooseString(static_cast<unsigned char>(event.midiData[1]));
}

// Module -----------------------------------------------------------------------------------------

MidiStringArticulation::MidiStringArticulation(IModuleHost* host, const std::string& uid) : ZntMidiPlayer(host, uid)
{
    settings = &articulationSettings;
}

MidiStringArticulation::~MidiStringArticulation() { settings = nullptr; }

void MidiStringArticulation::start()
{
    ZntMidiPlayer::start();
    forgetHand();
}

std::string MidiStringArticulation::getParameterName(int index)
{
    if (index == kUnused)
        return "Unused";
    return index < kUnused ? ZntMidiPlayer::getParameterName(index) : std::string();
}

std::unique_ptr<Tolvane::IVoiceManager> MidiStringArticulation::createVoiceManager()
{
    return makeVoicePool<Voice>(this, 0);
}

bool MidiStringArticulation::chooseString(int key) noexcept
{
    if (currentString == -1)
        handPosition = 12;
    auto strings = articulationSettings.published.read();
    if (!strings || strings->notes.empty())
        return false;
    std::int64_t bestDistance = 99999;
    int best = -1;
    std::int64_t bestFret = 0;
    for (std::size_t i = 0; i < strings->notes.size(); ++i)
    {
        const std::int64_t fret = static_cast<std::int64_t>(key) - strings->notes[i];
        if (fret < 0 || fret > 23)
            continue;
        const std::int64_t distance = std::llabs(static_cast<std::int64_t>(handPosition) - fret);
        if (distance < bestDistance)
        {
            bestDistance = distance;
            best = static_cast<int>(i);
            bestFret = fret;
        }
    }
    if (best < 0)
        return false;
    currentString = best;
    handPosition = static_cast<std::int32_t>(bestFret);
    if (static_cast<std::size_t>(best) < strings->articulation.size())
        setLayerGroup(strings->articulation[static_cast<std::size_t>(best)]);
    return true;
}

std::int64_t MidiStringArticulation::idleThreshold() noexcept
{
    // "resetMs" counts as the 32-bit value getResetMs answers: any stored integer then gives a
    // product that fits 64 bits (a preset's huge value overflowed it, undefined).
    std::int32_t resetMs = 750;
    if (auto strings = articulationSettings.published.read())
        resetMs = static_cast<std::int32_t>(strings->resetMs);
    return static_cast<std::int64_t>(getSampleRate()) * resetMs;
}

void MidiStringArticulation::forgetHand() noexcept
{
    handPosition = -1;
    currentString = -1;
}
} // namespace Znt

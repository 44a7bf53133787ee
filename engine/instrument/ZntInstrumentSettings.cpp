// The instrument's settings kept in the engine configuration ("config.json"): fine tune, pitch
// bend and tuning, their setters; preset loading by name and copying module states from another
// instrument.
#include "engine/content/FileSystem.h"
#include "engine/instrument/ZntInstrument.h"
#include "engine/modules/ZntPlugin.h"
#include "kernel/Configuration.h"

#include <algorithm>
#include <sstream>

namespace Znt
{
namespace
{
float inverseSteps(std::int64_t steps) noexcept { return steps != 0 ? 1.0f / static_cast<float>(steps) : 0.0f; }
} // namespace

void ZntInstrument::loadSettings()
{
    Tolvane::Configuration* configuration = findConfiguration();
    if (configuration == nullptr)
    {
        masterFineTune = 0.0f;
        bendLocked = false;
        bendRangeUp = 3;
        bendRangeDown = 3;
        bendSmoothSteps = 64;
        bendSmoothStepsInverse = 0.015625f;
        tuningLocked = false;
        tuningScale.setEqualTemperament();
        return;
    }
    // Bounded as read: the file is the user's and may hold anything.
    masterFineTune = std::clamp(configuration->getFloat("masterFineTune", 0.0f), -100.0f, 100.0f);
    bendLocked = configuration->getBool("bendLocked", false);
    bendRangeUp = std::clamp(configuration->getInt("bendUp", 3), 0, 48);
    bendRangeDown = std::clamp(configuration->getInt("bendDown", 3), 0, 48);
    bendSmoothSteps = std::clamp(configuration->getInt("bendSteps", 64), 0, 4096);
    bendSmoothStepsInverse = inverseSteps(bendSmoothSteps);
    tuningLocked = configuration->getBool("tuningLocked", false);
    const std::string scale = configuration->getStringProperty("tuningScale", "");
    if (scale.empty() || !tuningScale.loadFromText(scale, false, false))
        tuningScale.setEqualTemperament();
    const int note = std::clamp(configuration->getInt("tuningBaseNote", 69), 0, 127);
    float hz = configuration->getFloat("tuningBaseFrequency", 440.0f);
    if (!(hz >= 1.0f && hz <= 20000.0f))
        hz = 440.0f;
    tuningScale.setReference(note, hz);
    PitchBendSettings& bend = audio.getPitchBendSettings();
    bend.rangeUp = static_cast<std::int32_t>(bendRangeUp);
    bend.rangeDown = static_cast<std::int32_t>(bendRangeDown);
    bend.setSteps(static_cast<std::int32_t>(bendSmoothSteps));
}

void ZntInstrument::setMasterFineTuneSetting(float semitones)
{
    masterFineTune = semitones;
    if (auto* c = findConfiguration())
        c->setFloat("masterFineTune", semitones);
}

void ZntInstrument::setBendLocked(bool locked)
{
    bendLocked = locked;
    if (auto* c = findConfiguration())
        c->setBool("bendLocked", locked);
}

void ZntInstrument::setBendUp(int semitones)
{
    bendRangeUp = std::clamp(semitones, 0, 48);
    audio.getPitchBendSettings().rangeUp = static_cast<std::int32_t>(bendRangeUp);
    if (auto* c = findConfiguration())
        c->setInt("bendUp", static_cast<int>(bendRangeUp));
}

void ZntInstrument::setBendDown(int semitones)
{
    bendRangeDown = std::clamp(semitones, 0, 48);
    audio.getPitchBendSettings().rangeDown = static_cast<std::int32_t>(bendRangeDown);
    if (auto* c = findConfiguration())
        c->setInt("bendDown", static_cast<int>(bendRangeDown));
}

void ZntInstrument::setBendSteps(int steps)
{
    bendSmoothSteps = std::clamp(steps, 0, 4096);
    bendSmoothStepsInverse = inverseSteps(bendSmoothSteps);
    audio.getPitchBendSettings().setSteps(static_cast<std::int32_t>(bendSmoothSteps));
    if (auto* c = findConfiguration())
        c->setInt("bendSteps", static_cast<int>(bendSmoothSteps));
}

void ZntInstrument::setTuningLocked(bool locked)
{
    tuningLocked = locked;
    if (auto* c = findConfiguration())
        c->setBool("tuningLocked", locked);
}

bool ZntInstrument::setTuningScale(const std::string& text)
{
    if (text.empty())
        tuningScale.setEqualTemperament();
    else
    {
        // Checked on a copy first, so a rejected text leaves the live scale as it was.
        Tolvane::TuningScale candidate = tuningScale;
        if (!candidate.loadFromText(text, true, false))
            return false;
        tuningScale.loadFromText(text, true, true);
    }
    if (auto* c = findConfiguration())
        c->setStringProperty("tuningScale", text);
    getServices().events.tuningChanged(this);
    return true;
}

void ZntInstrument::setTuningBaseNote(int note)
{
    tuningScale.setReferenceNote(note);
    if (auto* c = findConfiguration())
        c->setInt("tuningBaseNote", note);
    getServices().events.tuningChanged(this);
}

void ZntInstrument::setTuningBaseFrequency(float hz)
{
    tuningScale.setReferenceFrequency(hz);
    if (auto* c = findConfiguration())
        c->setFloat("tuningBaseFrequency", hz);
    getServices().events.tuningChanged(this);
}

void ZntInstrument::setTags(const std::string& text)
{
    tags.clear();
    std::istringstream words(text);
    for (std::string word; words >> word;)
        tags.push_back(word);
}

bool ZntInstrument::loadPresetByName(const std::string& name, const std::string& expansionId, bool fromConfiguration)
{
    std::string text;
    if (fromConfiguration)
    {
        Tolvane::Configuration* configuration = findConfiguration();
        if (configuration == nullptr)
        {
            currentPresetExpansion = expansionId;
            return false;
        }
        text = configuration->getStringProperty(name + ".state", "");
        std::string stem = getName();
        std::erase_if(stem, [](char ch) { return std::string_view("/\\:*?\"<>").find(ch) != std::string_view::npos; });
        currentPresetName = stem + ".zntp";
    }
    else
    {
        std::string path = name;
        std::replace(path.begin(), path.end(), '\\', '/');
        if (!getServices().readContentFile(expansionId, "presets/" + path, text))
            text.clear();
        currentPresetName = name;
    }
    currentPresetExpansion = expansionId;
    return !text.empty() && Tolvane::Serializable::setState(text);
}

bool ZntInstrument::copyModuleStates(const std::vector<std::string>& uids, ZntInstrument& source)
{
    ScopedSuspension suspension(*this);
    for (const std::string& uid : uids)
    {
        Tolvane::InternalPlugin* target = findPlugin(uid);
        Tolvane::InternalPlugin* from = source.findPlugin(uid);
        if (target == nullptr || from == nullptr)
            continue;
        picojson::value state(picojson::object{});
        from->getState(state);
        target->setState(state);
    }
    return true;
}
} // namespace Znt

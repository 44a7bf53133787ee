#include "engine/oscillators/WavetableOsc.h"

#include "engine/modules/ModuleFactories.h"
#include "engine/modules/StatePrefetch.h"
#include "engine/oscillators/WavetableOscVoice.h"
#include "kernel/MainThread.h"
#include "kernel/NumberText.h"
#include "kernel/VoiceManager.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Znt::Osc
{
const ZntPluginInfo WavetableOsc::info{"@WTOSC", "Wavetable Osc", "", 10, 0, 0.35f};

namespace
{
/** Nearest integer, ties to the even neighbour; 0 for values that are not finite. */
long nearestEven(float x) noexcept
{
    return std::isfinite(x) ? std::lrint(std::clamp(x, -1.0e9f, 1.0e9f)) : 0;
}

/** A float setting: a number inside float range, else the default. */
float readFloat(const picojson::value& state, const std::string& key, float def) noexcept
{
    const double v = Tolvane::Json::getNumber(state, key, def);
    return std::isfinite(v) && std::fabs(v) <= static_cast<double>(std::numeric_limits<float>::max()) ? static_cast<float>(v) : def;
}

/** An index stored as a number: narrowed to float, truncated toward zero, clamped to 0..hi. */
std::int64_t readIndex(const picojson::value& state, const std::string& key, std::int64_t def, std::int64_t hi) noexcept
{
    const float v = readFloat(state, key, static_cast<float>(def));
    return static_cast<std::int64_t>(std::clamp(std::trunc(v), 0.0f, static_cast<float>(hi)));
}
} // namespace

namespace
{
/** The tables a wavetable oscillator's state loads, made before the instrument holds its render
    off to apply the state (the build takes tens of milliseconds): the oscillator then finds them
    in the process-wide list while the handle keeps them alive. */
std::shared_ptr<const void> prefetchTables(const picojson::value& state, IModuleHost* host)
{
    const std::string sample = Tolvane::Json::getString(state, "sample", "");
    if (sample.empty())
        return nullptr;
    // The settings as the oscillator reads them from its state (a description's override of
    // them makes a list the oscillator does not find: it then builds its own, as without this).
    WavetableOsc::MemorySamplePlayerSettings settings;
    settings.resetToDefaults();
    if (const picojson::value* own = Tolvane::Json::find(state, "pluginSettings"); own != nullptr && own->is<picojson::object>())
        (void)settings.setState(*own);
    WavetableSlot slot;
    return slot.setWavetable(sample, false, settings.getCutSettings(), WavetableFileReader::forHost(host).asFileReader()).frames;
}
} // namespace

bool WavetableOsc::registerType()
{
    StatePrefetch::add(info.id, &prefetchTables);
    return registerModuleType<ZntOsc, WavetableOsc>(info);
}

//==============================================================================
// Settings

void WavetableOsc::MemorySamplePlayerSettings::getState(picojson::value& out)
{
    if (!out.is<picojson::object>())
        out = picojson::value(picojson::object{});
    auto& o = out.get<picojson::object>();
    o["oversampleAmount"] = picojson::value(oversampleAmount);
    o["tablesPerOctave"] = picojson::value(tablesPerOctave);
    o["numWavetablesIdx"] = picojson::value(numWavetablesIdx);
    o["wavetableLengthIdx"] = picojson::value(wavetableLengthIdx);
    o["interpolation"] = picojson::value(interpolation);
    o["removeRipples"] = picojson::value(removeRipples);
    o["fixedTableSize"] = picojson::value(fixedTableSize);
    o["levelsDezipTimeMillis"] = Tolvane::Json::number(levelsDezipTimeMillis);
    o["phaseDezipTimeMillis"] = Tolvane::Json::number(phaseDezipTimeMillis);
}

bool WavetableOsc::MemorySamplePlayerSettings::setState(const picojson::value& state)
{
    resetToDefaults();
    oversampleAmount = Tolvane::Json::getInt(state, "oversampleAmount", oversampleAmount);
    tablesPerOctave = std::clamp<std::int64_t>(Tolvane::Json::getInt(state, "tablesPerOctave", tablesPerOctave), 0, 5);
    interpolation = Tolvane::Json::getInt(state, "interpolation", interpolation);
    removeRipples = Tolvane::Json::getBool(state, "removeRipples", removeRipples);
    fixedTableSize = Tolvane::Json::getBool(state, "fixedTableSize", fixedTableSize);
    // smoothing times in ms: 0 (none) to 10 s
    levelsDezipTimeMillis = std::clamp(readFloat(state, "levelsDezipTimeMillis", levelsDezipTimeMillis), 0.0f, 10000.0f);
    phaseDezipTimeMillis = std::clamp(readFloat(state, "phaseDezipTimeMillis", phaseDezipTimeMillis), 0.0f, 10000.0f);
    numWavetablesIdx = readIndex(state, "numWavetablesIdx", numWavetablesIdx, 4);
    wavetableLengthIdx = readIndex(state, "wavetableLengthIdx", wavetableLengthIdx, 3);
    updateSizes();
    return true;
}

void WavetableOsc::MemorySamplePlayerSettings::resetToDefaults()
{
    oversampleAmount = 0;
    tablesPerOctave = 5;
    interpolation = 0;
    removeRipples = true;
    fixedTableSize = true;
    levelsDezipTimeMillis = 20.0f;
    phaseDezipTimeMillis = 20.0f;
    numWavetablesIdx = 3;
    wavetableLengthIdx = 2;
    updateSizes();
}

void WavetableOsc::MemorySamplePlayerSettings::updateSizes() noexcept
{
    const auto cut = getCutSettings();
    numWavetables = static_cast<std::size_t>(cut.numWavetables);
    wavetableLength = static_cast<std::size_t>(cut.wavetableLength);
}

WavetableCutSettings WavetableOsc::MemorySamplePlayerSettings::getCutSettings() const noexcept
{
    return WavetableCutSettings::fromIndices(numWavetablesIdx, wavetableLengthIdx, tablesPerOctave, fixedTableSize, removeRipples);
}

int WavetableOsc::MemorySamplePlayerSettings::getOversamplingFactor() const noexcept
{
    return oversampleAmount >= 0 && oversampleAmount <= 2 ? 1 << oversampleAmount : 0;
}

//==============================================================================
// Changer

WavetableOsc::WavetableChanger::WavetableChanger(WavetableOsc& osc, Tolvane::MainTimer* timer) : osc(osc), timer(timer)
{
    if (timer != nullptr)
        watch = timer->addCall(
            [this](void*&) {
                if (this->osc.selectMovedElsewhere.exchange(false))
                    schedule(kChangerDelayMs);
                return true;
            },
            0);
}

WavetableOsc::WavetableChanger::~WavetableChanger()
{
    watch.cancel();
    cancel();
}

void WavetableOsc::WavetableChanger::run()
{
    // Without system wavetables "WavetableSelect" names none ("---"): that is no missing table.
    osc.setWavetable(WavetableFileReader::systemWavetablesFolder + osc.getSystemWavetable(osc.getParameterValue(kWavetableSelect)),
                     false, !osc.getSystemWavetables().empty());
}

void WavetableOsc::WavetableChanger::schedule(unsigned delayMs)
{
    cancel();
    if (timer == nullptr)
    {
        run();
        return;
    }
    pending = true;
    call = timer->addCall(
        [this](void*&) {
            if (pending)
            {
                pending = false;
                try
                {
                    run();
                }
                catch (...)
                {
                }
            }
            return false;
        },
        delayMs);
}

void WavetableOsc::WavetableChanger::cancel() noexcept
{
    pending = false;
    call.cancel();
}

//==============================================================================
// Module

WavetableOsc::WavetableOsc(IModuleHost* host, const std::string& uid)
    : ZntOsc(host, uid), crossfadeBuffers(4, getBlockSize()), playerSettings(std::make_unique<MemorySamplePlayerSettings>())
{
    getOscSettings().extension = playerSettings.get();
    makeChanger();
    reloadSystemWavetables();
}

WavetableOsc::~WavetableOsc()
{
    // Voices read the settings, the slot and the scratch channels: they go first.
    deleteVoiceManager();
    changer.reset();
    getOscSettings().extension = nullptr;
}

Tolvane::MainTimer* WavetableOsc::changerTimer() const noexcept
{
    return timerOverride != nullptr ? timerOverride : getMainTimer();
}

void WavetableOsc::makeChanger()
{
    changer = std::make_unique<WavetableChanger>(*this, changerTimer());
}

void WavetableOsc::setChangerTimer(Tolvane::MainTimer* timer)
{
    timerOverride = timer;
    if (changer)
        makeChanger();
}

void WavetableOsc::start()
{
    crossfadeBuffers.setBlockSize(getBlockSize());
    ZntOsc::start();
}

std::string WavetableOsc::getParameterName(int index)
{
    static const char* const names[] = {"Index",  "Detune1", "Detune2", "Detune3", "Detune4", "Pan1",    "Pan2",
                                        "Pan3",   "Pan4",    "Volume1", "Volume2", "Volume3", "Volume4", "XFade",
                                        "WavetableSelect", "Phase1", "Phase2", "Phase3", "Phase4"};
    if (index >= kIndex && index < kNumParameters)
        return names[index - kIndex];
    return ZntOsc::getParameterName(index);
}

float WavetableOsc::getParameterDefaultValue(int index)
{
    switch (index)
    {
    case kIndex: return 0.0f;
    case kDetune1: return 0.5f;
    case kDetune1 + 1: return 0.25f;
    case kDetune1 + 2: return 0.4f;
    case kDetune1 + 3: return 0.75f;
    case kVolume1: return 1.0f;
    case kVolume1 + 1:
    case kVolume1 + 2:
    case kVolume1 + 3: return 0.0f;
    case kXFade: return std::sqrt(0.1f);
    case kWavetableSelect: return 0.0f;
    default: break;
    }
    if (index >= kPan1 && index < kPan1 + 4)
        return 0.5f;
    if (index >= kPhase1 && index < kPhase1 + 4)
        return 0.0f;
    return ZntOsc::getParameterDefaultValue(index);
}

bool WavetableOsc::isParameterBipolar(int index)
{
    if (index >= kDetune1 && index < kPan1 + 4)
        return true;
    if (index >= kIndex)
        return false;
    return ZntOsc::isParameterBipolar(index);
}

float WavetableOsc::getCrossfadeTime(float value, bool allowBelowMinimum) noexcept
{
    const float t = value * value * 100.0f * 0.001f;
    return !allowBelowMinimum && t < 0.001f ? 0.001f : t;
}

std::string WavetableOsc::getSystemWavetable(float value) const
{
    if (systemWavetables.empty())
        return "---";
    const long k = nearestEven(static_cast<float>(systemWavetables.size() - 1) * value);
    return systemWavetables[static_cast<std::size_t>(std::clamp<long>(k, 0, static_cast<long>(systemWavetables.size()) - 1))];
}

std::string WavetableOsc::parameterValueToText(int index, float value)
{
    switch (index)
    {
    case kIndex: return std::to_string(nearestEven(static_cast<float>(getNumWavetables() - 1) * value));
    case kXFade:
    {
        const float t = getCrossfadeTime(value, true);
        return t < 0.02f ? Tolvane::formatFixed(t * 1000.0f, 1) + " ms" : Tolvane::formatFixed(t * 1000.0f, 0) + " ms";
    }
    case kWavetableSelect: return systemWavetables.empty() ? std::string("---") : makeDisplayPath(getSystemWavetable(value));
    default: break;
    }
    if (index < kNumOscParameters)
        return ZntOsc::parameterValueToText(index, value);
    return ZntPlugin::parameterValueToText(index, value);
}

void WavetableOsc::setParameterValue(int index, float value) noexcept
{
    ZntOsc::setParameterValue(index, value);
    if (index == kIndex)
        indexMoves.fetch_add(1, std::memory_order_relaxed);
    else if (index == kWavetableSelect && changer)
    {
        if (!Tolvane::isMainThread())
        {
            selectMovedElsewhere.store(true);
            return;
        }
        IModuleHost* host = getInstrument();
        try
        {
            if (host != nullptr && host->isLoadingPreset())
                changer->run();
            else
                changer->schedule(kChangerDelayMs);
        }
        catch (...)
        {
            // A failed load leaves the wavetable in use.
        }
    }
}

void WavetableOsc::getState(picojson::value& out)
{
    ZntOsc::getState(out);
    if (out.is<picojson::object>())
        out.get<picojson::object>()["sample"] = picojson::value(slot.getWavetablePath());
}

bool WavetableOsc::setState(const picojson::value& value)
{
    changer.reset();
    const bool result = ZntOsc::setState(value);
    if (result)
    {
        const std::string sample = Tolvane::Json::getString(value, "sample", "");
        const std::string folder = WavetableFileReader::systemWavetablesFolder;
        if (sample.starts_with(folder))
        {
            const float p = findSystemWavetablePosition(sample.substr(folder.size()));
            if (p >= 0.0f)
                setParameterValue(kWavetableSelect, p);
        }
        setWavetable(sample, false);
    }
    makeChanger();
    return result;
}

std::unique_ptr<Tolvane::IVoiceManager> WavetableOsc::createVoiceManager()
{
    return makeVoicePool<Voice>(this, 2);
}

//==============================================================================
// Wavetables

void WavetableOsc::setWavetable(const std::string& path, bool forceSampleFile, bool reportMissing)
{
    const WavetableFileReader reader = WavetableFileReader::forHost(getInstrument());
    const WavetableLoadResult result = slot.setWavetable(path, forceSampleFile, playerSettings->getCutSettings(), reader.asFileReader());
    // A table that is not there, or not one (a ".znts" file gets no box of its own), would leave
    // the oscillator silent without a word: say so.
    const bool unusable = result.outcome == WavetableLoadOutcome::noData
                          || (result.outcome == WavetableLoadOutcome::notAWavetable && !result.showAlert);
    if (unusable && reportMissing && !path.empty())
        if (IModuleHost* host = getInstrument())
            host->reportMissingContent("\"" + getName() + "\" (" + getPluginInfo().name + ") has no wavetable: \"" + path
                                       + "\" could not be loaded (" + result.message + ").");
}

bool WavetableOsc::isWavetableSample(int channels, std::int64_t frames) const noexcept
{
    return WavetableLoader::isWavetableSample(channels, frames, playerSettings->getCutSettings());
}

void WavetableOsc::reloadSystemWavetables()
{
    const auto found = WavetableFileReader::forHost(nullptr).findSystemWavetables();
    systemWavetables.insert(systemWavetables.end(), found.begin(), found.end());
    std::sort(systemWavetables.begin(), systemWavetables.end());
}

float WavetableOsc::findSystemWavetablePosition(const std::string& relativePath) const
{
    const auto it = std::find(systemWavetables.begin(), systemWavetables.end(), relativePath);
    if (it == systemWavetables.end())
        return -1.0f;
    if (systemWavetables.size() == 1)
        return 0.0f;
    return static_cast<float>(it - systemWavetables.begin()) / static_cast<float>(systemWavetables.size() - 1);
}

float WavetableOsc::getWaveformSample(int i)
{
    const WavetableFrames& frames = slot.getWavetables();
    if (!frames || frames->size() == 0)
        return 0.0f;
    const float position = static_cast<float>(getNumWavetables() - 1) * getParameterValue(kIndex) + 0.5f;
    const int k = std::clamp(std::isfinite(position) ? static_cast<int>(position) : 0, 0, frames->size() - 1);
    const WavetableDefinition* frame = frames->frameAt(k);
    const WavetableDefinition::Table* table = frame != nullptr ? frame->getTableForNote(0) : nullptr;
    if (table == nullptr || table->length == 0)
        return 0.0f;
    const auto index = static_cast<std::size_t>(std::max(i, 0));
    return table->samples[std::min(index, table->length - 1)];
}

namespace
{
/** The wavetable oscillator's waveform as its displays read it. */
class WavetableOscDisplay final : public Tolvane::SampleProvider
{
public:
    explicit WavetableOscDisplay(WavetableOsc& module) : module(module) {}
    [[nodiscard]] std::uint64_t getNumSamples() override
    {
        return static_cast<std::uint64_t>(std::max(module.getWaveformLength(), 0));
    }
    [[nodiscard]] float getSample(std::uint64_t index) override
    {
        if (index >= getNumSamples())
            return 0.0f;
        return module.getWaveformSample(static_cast<int>(index));
    }

private:
    WavetableOsc& module;
};
} // namespace

std::unique_ptr<Tolvane::SampleProvider> WavetableOsc::getWaveformProvider(int, int, int)
{
    return std::make_unique<WavetableOscDisplay>(*this);
}
} // namespace Znt::Osc

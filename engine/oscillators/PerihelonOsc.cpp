#include "engine/oscillators/PerihelonOsc.h"

#include "engine/modules/ModuleFactories.h"
#include "engine/oscillators/OscWaveformDisplay.h"
#include "engine/oscillators/PerihelonFilterDisplay.h"
#include "engine/oscillators/PerihelonKernels.h"
#include "engine/oscillators/PerihelonRenderKernels.h"
#include "engine/oscillators/PerihelonVoice.h"
#include "kernel/Json.h"
#include "kernel/NumberText.h"
#include "kernel/TuningScale.h"
#include "kernel/VoiceManager.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace Znt::Osc
{
namespace
{
enum class Text
{
    semitones,
    hundredths,
    onOff,
    percent,
    noiseColor
};

struct ParameterRow
{
    const char* name;
    float defaultValue;
    bool bipolar;
    Text text;
};

// Parameters 11-53.
constexpr ParameterRow ownParameters[] = {
    {"Semitones1", 0.5f, true, Text::semitones},
    {"Cents1", 0.5f, true, Text::hundredths},
    {"Fine1", 0.5f, true, Text::hundredths},
    {"Fixed1", 0.0f, false, Text::onOff},
    {"SQR Level1", 1.0f, false, Text::percent},
    {"SAW Level1", 0.0f, false, Text::percent},
    {"TRI Level1", 0.0f, false, Text::percent},
    {"SIN Level1", 0.0f, false, Text::percent},
    {"Semitones2", 0.5f, true, Text::semitones},
    {"Cents2", 0.5f, true, Text::hundredths},
    {"Fine2", 0.5f, true, Text::hundredths},
    {"Fixed2", 0.0f, false, Text::onOff},
    {"SQR Level2", 0.0f, false, Text::percent},
    {"SAW Level2", 1.0f, false, Text::percent},
    {"TRI Level2", 0.0f, false, Text::percent},
    {"SIN Level2", 0.0f, false, Text::percent},
    {"PW1", 0.0f, false, Text::percent},
    {"PW2", 0.0f, false, Text::percent},
    {"NegSaw1", 0.0f, false, Text::onOff},
    {"NegSaw2", 0.0f, false, Text::onOff},
    {"OSC2->OSC1 FM", 0.0f, false, Text::percent},
    {"OSC2->OSC1 PWM", 0.0f, false, Text::percent},
    {"Linear FM", 1.0f, false, Text::onOff},
    {"OSC1 Out", 1.0f, false, Text::percent},
    {"OSC2 Out", 0.0f, false, Text::percent},
    {"RingMod Out", 0.0f, false, Text::percent},
    {"Cutoff1", 1.0f, false, Text::percent},
    {"Res1", 0.0f, false, Text::percent},
    {"Cutoff2", 1.0f, false, Text::percent},
    {"Res2", 0.0f, false, Text::percent},
    {"Lowpass1Out", 1.0f, false, Text::percent},
    {"Hipass1Out", 0.0f, false, Text::percent},
    {"Bandpass1Out", 0.0f, false, Text::percent},
    {"BandpassInvert", 0.0f, false, Text::percent},
    {"Lowpass2Out", 1.0f, false, Text::percent},
    {"PreFilterSine1", 0.0f, false, Text::percent},
    {"PreFilterSine2", 0.0f, false, Text::percent},
    {"PreFilterRingMod", 0.0f, false, Text::percent},
    {"Filter2 PreMix In", 1.0f, false, Text::percent},
    {"Filter2 BandPass In", 0.0f, false, Text::percent},
    {"Filter2 Notch In", 0.0f, false, Text::percent},
    {"PreFilterNoise", 0.0f, false, Text::percent},
    {"Noise Color", 0.0f, false, Text::noiseColor},
};
static_assert(std::size(ownParameters) == PerihelonOsc::kNumParameters - ZntOsc::kNumOscParameters);

const ParameterRow* findOwn(int index) noexcept
{
    if (index < ZntOsc::kNumOscParameters || index >= PerihelonOsc::kNumParameters)
        return nullptr;
    return &ownParameters[index - ZntOsc::kNumOscParameters];
}

/** Nearest integer, ties to even (the default rounding mode). */
std::int64_t roundEven(float x) noexcept
{
    const float r = std::nearbyint(x);
    return std::isfinite(r) ? static_cast<std::int64_t>(std::clamp(r, -1.0e9f, 1.0e9f)) : 0;
}

bool changesDisplay(int index) noexcept
{
    return (index >= PerihelonOsc::kSqrLevel1 && index <= PerihelonOsc::kSinLevel1)
        || (index >= PerihelonOsc::kSqrLevel2 && index <= PerihelonOsc::kNegSaw2);
}

/** Longest smoothing time in ms. */
constexpr double maxSmoothingMs = 10000.0;

/** A time in ms from JSON: within float range and not negative, else the default; at most
    maxSmoothingMs. */
float readTime(const picojson::value& state, const char* key, float def) noexcept
{
    const double v = Tolvane::Json::getNumber(state, key, def);
    if (!(v >= 0.0) || v > static_cast<double>(std::numeric_limits<float>::max()))
        return def;
    return static_cast<float>(std::min(v, maxSmoothingMs));
}
} // namespace

namespace
{
std::atomic<bool> voicesSideBySide{true};
} // namespace

void PerihelonOsc::setVoicesSideBySide(bool on) noexcept
{
    voicesSideBySide.store(on, std::memory_order_relaxed);
}

bool PerihelonOsc::getVoicesSideBySide() noexcept
{
    return voicesSideBySide.load(std::memory_order_relaxed);
}

const ZntPluginInfo PerihelonOsc::info{"@Perihelon", "Perihelon Osc", "", 10, 0, 0.35f};

// Settings -----------------------------------------------------------------------------------------

void PerihelonOsc::PerihelonSettings::getState(picojson::value& out)
{
    if (!out.is<picojson::object>())
        out = picojson::value(picojson::object{});
    auto& o = out.get<picojson::object>();
    o["hiq"] = picojson::value(hiq);
    o["oversampleAmount"] = picojson::value(oversampleAmount);
    o["frequencySmoothingTimeMs"] = Tolvane::Json::number(frequencySmoothingTimeMs);
    o["levelSmoothingTimeMs"] = Tolvane::Json::number(levelSmoothingTimeMs);
}

bool PerihelonOsc::PerihelonSettings::setState(const picojson::value& state)
{
    resetToDefaults();
    hiq = Tolvane::Json::getBool(state, "hiq", hiq);
    // Only factors 1, 2 and 4 have a render routine.
    oversampleAmount = std::clamp<std::int64_t>(Tolvane::Json::getInt(state, "oversampleAmount", oversampleAmount), 0, 2);
    frequencySmoothingTimeMs = readTime(state, "frequencySmoothingTimeMs", frequencySmoothingTimeMs);
    levelSmoothingTimeMs = readTime(state, "levelSmoothingTimeMs", levelSmoothingTimeMs);
    return true;
}

void PerihelonOsc::PerihelonSettings::resetToDefaults()
{
    *this = PerihelonSettings();
}

// Display ------------------------------------------------------------------------------------------

PerihelonOsc::WaveformProvider::WaveformProvider(PerihelonOsc& owner, int osc, int numPoints, int cycles)
    : ComputedWaveform(owner, numPoints, cycles), oscIndex(osc)
{
    refresh();
}

void PerihelonOsc::WaveformProvider::computePoints()
{
    const int base = oscIndex == 0 ? kSqrLevel1 : kSqrLevel2;
    const int negSaw = oscIndex == 0 ? kNegSaw1 : kNegSaw2;
    const Perihelon::ShapeLevels levels = Perihelon::shapeLevelsFromParameters(
        module.getParameterValue(base), module.getParameterValue(base + 1), module.getParameterValue(base + 2),
        module.getParameterValue(base + 3), module.getParameterValue(negSaw));
    Perihelon::renderDisplayWaveform(points.data(), getNumSamples(), numCycles, levels, module.getPerihelonSettings().hiq,
                                     module.getSampleRate());
}

// Module -------------------------------------------------------------------------------------------

PerihelonOsc::PerihelonOsc(IModuleHost* host, const std::string& uid)
    : ZntOsc(host, uid), perihelonSettings(std::make_unique<PerihelonSettings>()),
      replayLanes(std::make_unique<Perihelon::BatchLanes>()), filterDisplay(std::make_unique<PerihelonFilterDisplay>(*this))
{
    getOscSettings().extension = perihelonSettings.get();
    // The voices map cutoffs and tunings through the process-wide scale: build it here, not at
    // its first use on the audio thread.
    (void)Tolvane::TuningScale::getDefault();
}

PerihelonOsc::~PerihelonOsc()
{
    // The voices read the settings: they go before the settings do.
    deleteVoiceManager();
    getOscSettings().extension = nullptr;
}

void PerihelonOsc::registerType()
{
    registerModuleType<ZntOsc, PerihelonOsc>(info);
}

std::string PerihelonOsc::getParameterName(int index)
{
    const ParameterRow* p = findOwn(index);
    return p != nullptr ? p->name : ZntOsc::getParameterName(index);
}

float PerihelonOsc::getParameterDefaultValue(int index)
{
    const ParameterRow* p = findOwn(index);
    return p != nullptr ? p->defaultValue : ZntOsc::getParameterDefaultValue(index);
}

bool PerihelonOsc::isParameterBipolar(int index)
{
    if (index < kNumOscParameters)
        return ZntOsc::isParameterBipolar(index);
    const ParameterRow* p = findOwn(index);
    return p != nullptr && p->bipolar;
}

std::string PerihelonOsc::parameterValueToText(int index, float value)
{
    const ParameterRow* p = findOwn(index);
    if (p == nullptr)
        return ZntOsc::parameterValueToText(index, value);
    switch (p->text)
    {
    case Text::semitones: return Tolvane::formatInt(roundEven(120.0f * value) - 60);
    case Text::hundredths: return Tolvane::formatInt(roundEven(200.0f * value) - 100);
    case Text::onOff: return value > 0.5f ? "ON" : "OFF";
    case Text::noiseColor:
    {
        static const char* const colors[] = {"White", "Pink", "Red"};
        return colors[std::clamp<std::int64_t>(roundEven(2.0f * value), 0, 2)];
    }
    case Text::percent: break;
    }
    return ZntOsc::parameterValueToText(index, value);
}

void PerihelonOsc::setParameterValue(int index, float value) noexcept
{
    ZntOsc::setParameterValue(index, value);
    if (changesDisplay(index))
        bumpDataVersion();
    if (PerihelonFilterDisplay::shapesResponse(index))
        filterDisplay->responseChanged();
}

void PerihelonOsc::sampleRateChanged(float sampleRate)
{
    ZntOsc::sampleRateChanged(sampleRate);
    filterDisplay->responseChanged();
}

Tolvane::ISampleDataProviderInterface& PerihelonOsc::getBuiltInFilterDisplay() noexcept { return *filterDisplay; }

std::unique_ptr<Tolvane::IVoiceManager> PerihelonOsc::createVoiceManager()
{
    return makeVoicePool<Voice>(this, 2);
}

std::unique_ptr<PerihelonOsc::WaveformProvider> PerihelonOsc::makeWaveformProvider(int oscIndex, int numPoints, int numCycles)
{
    if (oscIndex < 0 || oscIndex > 1 || numPoints <= 0)
        return nullptr;
    return std::make_unique<WaveformProvider>(*this, oscIndex, numPoints, numCycles);
}

std::unique_ptr<Tolvane::SampleProvider> PerihelonOsc::getWaveformProvider(int oscIndex, int numPoints, int numCycles)
{
    return displayOf(makeWaveformProvider(oscIndex, numPoints, numCycles));
}
} // namespace Znt::Osc

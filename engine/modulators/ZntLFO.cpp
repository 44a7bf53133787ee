#include "engine/modulators/ZntLFO.h"

#include "kernel/ValueTexts.h"
#include "kernel/VoiceManager.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace Znt
{
namespace
{
const std::vector<std::int64_t> kLfoShapes{0, 1, 2, 3, 4};
const char* const kLfoShapeNames[] = {"Ramp Down", "Ramp Up", "Triangle", "Sine", "Square"};

/** The display: the current shape over span cycles, from phase -1, in -1..1. */
class LfoCurve : public Tolvane::SampleProvider
{
public:
    LfoCurve(ZntLFO& module, int numPoints, int span)
        : module(module), numPoints(numPoints > 0 ? numPoints : 0),
          step(numPoints > 0 ? static_cast<float>(span) / static_cast<float>(numPoints) : 0.0f)
    {
        if (module.getDataVersion() != 0)
            setRevision(module.getDataVersion());
    }
    std::uint64_t getNumSamples() override { return static_cast<std::uint64_t>(numPoints); }
    float getSample(std::uint64_t index) override
    {
        const float u = static_cast<float>(index) * step;
        const float x = 2.0f * (u - std::trunc(u)) - 1.0f;
        const float s = Tolvane::Dsp::basicLfoShape(shape, x);
        const float min = module.getParameterValue(ZntLFO::kMin);
        const float max = module.getParameterValue(ZntLFO::kMax);
        return LfoCommon::displayPoint(min, max, s);
    }
    /** A new data version: the shape the module's "Shape" selects now. */
    void notifyChanged() override
    {
        shape = LfoCommon::selectShape(module.getLfoSettings().values().shapes, module.getParameterValue(ZntLFO::kShape));
        SampleProvider::notifyChanged();
    }

private:
    ZntLFO& module;
    std::int32_t shape = 1;
    int numPoints;
    float step;
};
} // namespace

// Settings ---------------------------------------------------------------------------------------

ZntLFO::Values::Values() { LfoCommon::assignShapes(*this, kLfoShapes); }

void ZntLFO::Values::load(const picojson::value& object)
{
    *this = Values();
    legacyMode = Tolvane::Json::getBool(object, "legacyMode", legacyMode);
    oneShot = Tolvane::Json::getBool(object, "oneShot", oneShot);
    loadRange(object);
    LfoCommon::readStartPhases(object, startPhases, kNumShapes);
    // Without the key the list leaves out "Ramp Down"; a list that gives no valid shape falls
    // back to every shape, so "Shape" always selects one.
    const std::string text = Tolvane::Json::getString(object, "shapes", "[1, 2, 3, 4]");
    LfoCommon::assignShapes(*this, LfoCommon::parseShapeList(text, kNumShapes, kLfoShapes));
}

void ZntLFO::Values::save(picojson::object& object) const
{
    saveRange(object);
    object["startPhases"] = LfoCommon::startPhasesValue(startPhases, kNumShapes);
    object["legacyMode"] = picojson::value(legacyMode);
    object["oneShot"] = picojson::value(oneShot);
    object["shapes"] = picojson::value(shapesText);
}

ZntLFO::Values ZntLFO::Values::afterReset()
{
    Values v;
    v.legacyMode = true;
    return v;
}

// Voice ------------------------------------------------------------------------------------------

float ZntLFO::Voice::getValue(int) noexcept
{
    const float min = value(kMin);
    const float max = value(kMax);
    return LfoCommon::windowed(min, max, generator.value);
}

void ZntLFO::Voice::notifyHook() noexcept
{
    const float before = generator.value;
    generator.step();
    if (std::bit_cast<std::uint32_t>(before) != std::bit_cast<std::uint32_t>(generator.value))
        noteChange();
}

void ZntLFO::Voice::updateRate() noexcept
{
    auto s = lfo->lfoSettings->read();
    generator.increment = LfoCommon::speedIncrement(*lfo, value(kSpeed), value(kSpeedX), s->minFreq, s->maxFreq);
}

void ZntLFO::Voice::restart() noexcept
{
    auto s = lfo->lfoSettings->read();
    const float phase = LfoCommon::restartPhase(lfo->getParameterValue(kRandomPhase), generator.shape, s->startPhases, kNumShapes);
    generator.restart(phase, s->oneShot);
    noteChange();
}

void ZntLFO::Voice::setParameter(int index, float v, float) noexcept
{
    switch (index)
    {
    case kShape: generator.shape = lfo->lfoSettings->read()->shapeList.select(v); break;
    case kSpeed:
    case kSpeedX: updateRate(); break;
    case kRetrigger:
        if (v > 0.5f)
            restart();
        break;
    default: break;
    }
}

void ZntLFO::Voice::settingsChanged()
{
    generator.shape = lfo->lfoSettings->read()->shapeList.select(value(kShape));
    updateRate();
}

void ZntLFO::Voice::startVoice() noexcept
{
    ModulatorVoice::startVoice();
    restart();
}

// Module -----------------------------------------------------------------------------------------

const ZntPluginInfo& ZntLFO::info()
{
    static const ZntPluginInfo i{"lLFO", "LFO", "LFOs", 0x1E, 0, 0.1f};
    return i;
}

ZntLFO::ZntLFO(IModuleHost* host, const std::string& uid) : ZntModulator(host, uid), lfoSettings(std::make_unique<ZntLfoSettings>())
{
    settings = lfoSettings.get();
    setCustomTempoDivisions(true);
}

ZntLFO::~ZntLFO()
{
    settings = nullptr;
}

const ZntPluginInfo& ZntLFO::getPluginInfo() const noexcept { return info(); }

std::string ZntLFO::getShapeName(int shape) { return shape >= 0 && shape < kNumShapes ? kLfoShapeNames[shape] : std::string(); }

std::string ZntLFO::getParameterName(int index)
{
    static const char* const names[] = {"Shape", "Min", "Max", "Speed", "Speed x", "Random Phase", "Retrigger"};
    if (index >= kShape && index < kNumParameters)
        return names[index - kShape];
    return ZntModulator::getParameterName(index);
}

float ZntLFO::getParameterDefaultValue(int index)
{
    switch (index)
    {
    case kShape:
    case kMin: return 0.0f;
    case kMax: return 1.0f;
    case kSpeed: return 0.25f;
    case kSpeedX: return 0.5f;
    case kRandomPhase:
    case kRetrigger: return 0.0f;
    default: return ZntModulator::getParameterDefaultValue(index);
    }
}

int ZntLFO::getParameterType(int index)
{
    switch (index)
    {
    case kShape: return static_cast<int>(lfoSettings->values().shapes.size());
    case kMin:
    case kMax: return 0;
    case kSpeed: return LfoCommon::speedType(*this);
    case kSpeedX: return 9;
    case kRandomPhase:
    case kRetrigger: return 2;
    default: return ZntModulator::getParameterType(index);
    }
}

void ZntLFO::setParameterValue(int index, float value) noexcept
{
    ZntModulator::setParameterValue(index, value);
    if (index == kShape || index == kMin || index == kMax)
        bumpDataVersion();
}

std::string ZntLFO::parameterValueToText(int index, float value)
{
    const Values& s = lfoSettings->values();
    switch (index)
    {
    case kShape: return getShapeName(LfoCommon::selectShape(s.shapes, value));
    case kSpeed: return LfoCommon::speedText(*this, value, s.minFreq, s.maxFreq);
    case kSpeedX: return getRateFractionText(value);
    case kRandomPhase:
    case kRetrigger: return Tolvane::formatOnOff(value);
    case kMin:
    case kMax: return Tolvane::InternalPlugin::parameterValueToText(index, value);
    default: return ZntModulator::parameterValueToText(index, value);
    }
}

bool ZntLFO::applyPresetState(const picojson::value& value, bool fromFullState)
{
    setCustomTempoDivisions(true);
    const bool result = ZntModulator::applyPresetState(value, fromFullState);
    if (result && lfoSettings->values().legacyMode)
        setParameterValue(kSpeedX, 0.375f);
    return result;
}

std::unique_ptr<Tolvane::IVoiceManager> ZntLFO::createVoiceManager()
{
    return makeVoicePool<Voice>(this, getNumOutputChannels());
}

std::unique_ptr<Tolvane::SampleProvider> ZntLFO::getWaveformProvider(int, int numPoints, int span)
{
    return std::make_unique<LfoCurve>(*this, numPoints, span);
}

std::string ZntLFO::getWaveformName(int index) { return getShapeName(index); }
} // namespace Znt

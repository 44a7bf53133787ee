#include "engine/modulators/ZntLFOExt.h"

#include "kernel/ValueTexts.h"
#include "kernel/VoiceManager.h"

#include <algorithm>
#include <cmath>

namespace Znt
{
namespace
{
const std::vector<std::int64_t> kLfxShapes{0, 1, 2, 3, 4, 5, 6};
const char* const kLfxShapeNames[] = {"Ramp Down", "Ramp Up", "Triangle", "Sine", "Square", "RND1", "RND2"};
const char* const kLfxLegatoNames[] = {"OFF", "Note On", "Note On/Restore"};

int lfxLegatoMode(float v) noexcept
{
    const float x = 2.0f * v + 0.5f;
    return std::isfinite(x) ? std::clamp(static_cast<int>(x), 0, 2) : 0;
}

/** The display: its own generator and random state, one generator step per point. */
class LfxCurve : public Tolvane::SampleProvider
{
public:
    LfxCurve(ZntLFOExt& module, int numPoints) : module(module), numPoints(numPoints > 0 ? numPoints : 0)
    {
        if (module.getDataVersion() != 0)
            setRevision(module.getDataVersion());
    }
    std::uint64_t getNumSamples() override { return static_cast<std::uint64_t>(numPoints); }
    /** A new data version: shape, step and warp from the module's values now. */
    void notifyChanged() override
    {
        const ZntLFOExt::Values& s = module.getLfoSettings().values();
        generator.setShape(LfoCommon::selectShape(s.shapes, module.getParameterValue(ZntLFOExt::kShape)));
        const bool random = generator.shape == Tolvane::Dsp::ExtendedLfo<float>::kRnd1
                            || generator.shape == Tolvane::Dsp::ExtendedLfo<float>::kRnd2;
        const float n = static_cast<float>(std::max(numPoints, 1));
        const float step = random ? static_cast<float>(s.randomCycles) / n : 1.0f / n;
        generator.setShapeControl(module.getParameterValue(ZntLFOExt::kShapeControl));
        generator.increment = 2.0f * std::min(step, 0.5f);
        SampleProvider::notifyChanged();
    }
    /** Every drawing is the same curve: the generator goes back to its first phase and random
        values before the seed is drawn from again (the random values would otherwise carry
        over from the previous drawing). */
    void beginCurve() noexcept
    {
        const Tolvane::Dsp::ExtendedLfo<float> initial;
        generator.phase = initial.phase;
        generator.r0 = initial.r0;
        generator.r1 = initial.r1;
        random.reset();
        generator.nextRandomValues(random);
    }
    /** One generator step per point, read in order; point 0 begins a drawing. */
    float getSample(std::uint64_t index) override
    {
        if (index == 0)
            beginCurve();
        const float v = generator.step(random);
        const float min = module.getParameterValue(ZntLFOExt::kMin);
        const float max = module.getParameterValue(ZntLFOExt::kMax);
        return LfoCommon::displayPoint(min, max, v);
    }

private:
    ZntLFOExt& module;
    Tolvane::Dsp::ExtendedLfo<float> generator;
    Tolvane::Dsp::FastRandom random;
    int numPoints;
};
} // namespace

// Settings ---------------------------------------------------------------------------------------

ZntLFOExt::Values::Values() { LfoCommon::assignShapes(*this, kLfxShapes); }

void ZntLFOExt::Values::load(const picojson::value& object)
{
    *this = Values();
    loadRange(object);
    maxFadeinTime = std::clamp(Tolvane::Json::getFloat(object, "maxFadeinTime", maxFadeinTime), 0.0f, 3600.0f);
    randomCycles = std::clamp<std::int64_t>(Tolvane::Json::getInt(object, "randomCycles", randomCycles), 1, 1024);
    retriggerWhenDisablingOneShot = Tolvane::Json::getInt(object, "retriggerWhenDisablingOneShot", retriggerWhenDisablingOneShot);
    restartFadeinOnRetrigger = Tolvane::Json::getBool(object, "restartFadeinOnRetrigger", restartFadeinOnRetrigger);
    LfoCommon::readStartPhases(object, startPhases, kNumShapes);
    const std::string text = Tolvane::Json::getString(object, "shapes", LfoCommon::shapeListText(kLfxShapes));
    LfoCommon::assignShapes(*this, LfoCommon::parseShapeList(text, kNumShapes, kLfxShapes));
}

void ZntLFOExt::Values::save(picojson::object& object) const
{
    saveRange(object);
    object["maxFadeinTime"] = Tolvane::Json::number(maxFadeinTime);
    object["startPhases"] = LfoCommon::startPhasesValue(startPhases, kNumShapes);
    object["shapes"] = picojson::value(shapesText);
    object["randomCycles"] = picojson::value(randomCycles);
    object["retriggerWhenDisablingOneShot"] = picojson::value(retriggerWhenDisablingOneShot);
    object["restartFadeinOnRetrigger"] = picojson::value(restartFadeinOnRetrigger);
}

// Voice ------------------------------------------------------------------------------------------

float ZntLFOExt::Voice::getValue(int) noexcept
{
    const float min = value(kMin);
    const float max = value(kMax);
    return LfoCommon::windowed(min, max, output);
}

void ZntLFOExt::Voice::updateRate() noexcept
{
    auto s = lfo->lfoSettings->read();
    generator.increment = LfoCommon::speedIncrement(*lfo, value(kSpeed), value(kSpeedX), s->minFreq, s->maxFreq);
}

void ZntLFOExt::Voice::restart(bool resetFadeIn) noexcept
{
    auto s = lfo->lfoSettings->read();
    if (resetFadeIn)
    {
        const float t = s->fadeInSeconds(value(kFadeIn));
        const float d = t * lfo->getInverseBlockSize();
        fadeLevel = d == 0.0f ? 1.0f : 0.0f;
        fadeIncrement = d != 0.0f ? 1.0f / (d * lfo->getSampleRate()) : 1.0f;
    }
    const float phase = LfoCommon::restartPhase(lfo->getParameterValue(kRandomPhase), generator.shape, s->startPhases, kNumShapes);
    generator.phase = phase;
    output = generator.shapeAt(phase);
    oneShot = getNumValues() > kNoteOnRetrig && value(kOneShot) > 0.5f && value(kNoteOnRetrig) > 0.5f;
    remaining = 2.0f;
}

void ZntLFOExt::Voice::notifyHook() noexcept
{
    if (oneShot)
    {
        if (remaining > 0.0f)
        {
            remaining -= generator.increment;
            if (remaining < 0.0f)
                return;
        }
        else if (remaining < 0.0f)
            return;
    }
    if (fadeLevel != 1.0f)
        fadeLevel = std::min(1.0f, fadeLevel + fadeIncrement);
    output = generator.step(Tolvane::Dsp::FastRandom::forThread());
}

void ZntLFOExt::Voice::setParameter(int index, float v, float) noexcept
{
    switch (index)
    {
    case kShape: generator.setShape(lfo->lfoSettings->read()->shapeList.select(v)); break;
    case kSpeed:
    case kSpeedX: updateRate(); break;
    case kRetrigger:
        if (v > 0.5f)
            restart(restartsFadeIn());
        break;
    case kShapeControl: generator.setShapeControl(v); break;
    case kOneShot:
        if (v > 0.5f)
            break; // counts at the next restart
        switch (lfo->lfoSettings->read()->retriggerWhenDisablingOneShot)
        {
        case 1:
            oneShot = false;
            restart(restartsFadeIn());
            break;
        case 2:
            oneShot = false;
            if (getNumValues() <= kRetrigger || value(kRetrigger) <= 0.5f)
                restart(restartsFadeIn());
            break;
        case 3:
            if (oneShot)
            {
                const bool ended = remaining < 0.0f;
                oneShot = false;
                if (ended)
                    restart(restartsFadeIn());
            }
            break;
        default: oneShot = false; break;
        }
        break;
    case kNoteOnRetrig:
        if (v <= 0.5f && oneShot)
            restart(restartsFadeIn());
        break;
    default: break;
    }
}

void ZntLFOExt::Voice::setKeyAndVelocity(std::uint8_t key, std::int8_t velocity, bool restored) noexcept
{
    ModulatorVoice::setKeyAndVelocity(key, velocity, restored);
    const int mode = getNumValues() > kTrueLegato ? lfxLegatoMode(value(kTrueLegato)) : 0;
    if (mode == 2 || (mode == 1 && !restored))
        restart(true);
}

void ZntLFOExt::Voice::settingsChanged()
{
    generator.setShape(lfo->lfoSettings->read()->shapeList.select(value(kShape)));
    updateRate();
}

void ZntLFOExt::Voice::startVoice() noexcept
{
    ModulatorVoice::startVoice();
    restart(true);
}

// Module -----------------------------------------------------------------------------------------

const ZntPluginInfo& ZntLFOExt::info()
{
    static const ZntPluginInfo i{"lLFX", "LFO (extended)", "LFOs", 0x5E, 0, 0.1f};
    return i;
}

ZntLFOExt::ZntLFOExt(IModuleHost* host, const std::string& uid)
    : ZntModulator(host, uid), lfoSettings(std::make_unique<ZntLfoSettingsX>())
{
    settings = lfoSettings.get();
}

ZntLFOExt::~ZntLFOExt() { settings = nullptr; }

const ZntPluginInfo& ZntLFOExt::getPluginInfo() const noexcept { return info(); }

std::string ZntLFOExt::getShapeName(int shape) { return shape >= 0 && shape < kNumShapes ? kLfxShapeNames[shape] : std::string(); }

std::string ZntLFOExt::getParameterName(int index)
{
    static const char* const names[] = {"Shape",         "Min",     "Max",    "Speed",             "Speed x",      "Random Phase",
                                        "Retrigger",     "Shape Control", "OneShot", "FadeIn", "TrueLegato Retrig", "NoteOn Retrig"};
    if (index >= kShape && index < kNumParameters)
        return names[index - kShape];
    return ZntModulator::getParameterName(index);
}

float ZntLFOExt::getParameterDefaultValue(int index)
{
    switch (index)
    {
    case kMax: return 1.0f;
    case kSpeed: return 0.25f;
    case kSpeedX:
    case kShapeControl: return 0.5f;
    default:
        if (index >= kShape && index < kNumParameters)
            return 0.0f;
        return ZntModulator::getParameterDefaultValue(index);
    }
}

int ZntLFOExt::getParameterType(int index)
{
    switch (index)
    {
    case kShape: return static_cast<int>(lfoSettings->values().shapes.size());
    case kSpeed: return LfoCommon::speedType(*this);
    case kSpeedX: return 9;
    case kRandomPhase:
    case kRetrigger:
    case kOneShot:
    case kTrueLegato:
    case kNoteOnRetrig: return 2;
    case kMin:
    case kMax:
    case kShapeControl:
    case kFadeIn: return 0;
    default: return ZntModulator::getParameterType(index);
    }
}

bool ZntLFOExt::isParameterBipolar(int index) { return index == kShapeControl || ZntModulator::isParameterBipolar(index); }

void ZntLFOExt::setParameterValue(int index, float value) noexcept
{
    ZntModulator::setParameterValue(index, value);
    if (index == kShape || index == kMin || index == kMax || index == kShapeControl)
        bumpDataVersion();
}

std::string ZntLFOExt::parameterValueToText(int index, float value)
{
    const Values& s = lfoSettings->values();
    switch (index)
    {
    case kShape: return getShapeName(LfoCommon::selectShape(s.shapes, value));
    case kSpeed: return LfoCommon::speedText(*this, value, s.minFreq, s.maxFreq);
    case kSpeedX: return getRateFractionText(value);
    case kRandomPhase:
    case kRetrigger:
    case kOneShot:
    case kNoteOnRetrig: return Tolvane::formatOnOff(value);
    case kFadeIn: return Tolvane::formatTime(s.fadeInSeconds(value));
    case kTrueLegato: return kLfxLegatoNames[lfxLegatoMode(value)];
    case kMin:
    case kMax:
    case kShapeControl: return Tolvane::InternalPlugin::parameterValueToText(index, value);
    default: return ZntModulator::parameterValueToText(index, value);
    }
}

std::unique_ptr<Tolvane::IVoiceManager> ZntLFOExt::createVoiceManager()
{
    return makeVoicePool<Voice>(this, getNumOutputChannels());
}

void ZntLFOExt::noteOn(std::uint8_t, std::uint8_t, std::uint8_t) noexcept
{
    if (!isGlobalLevel() || getParameterValue(kNoteOnRetrig) <= 0.5f)
        return;
    auto manager = readVoiceManager();
    if (!manager)
        return;
    bool fade = true;
    {
        auto s = lfoSettings->read();
        fade = s->restartFadeinOnRetrigger;
    }
    for (int i = 0, n = manager->getNumActiveVoices(); i < n; ++i)
        if (auto* voice = dynamic_cast<Voice*>(manager->getVoice(i)))
            voice->restart(fade);
}

std::unique_ptr<Tolvane::SampleProvider> ZntLFOExt::getWaveformProvider(int, int numPoints, int)
{
    return std::make_unique<LfxCurve>(*this, numPoints);
}

std::string ZntLFOExt::getWaveformName(int index) { return getShapeName(index); }
} // namespace Znt

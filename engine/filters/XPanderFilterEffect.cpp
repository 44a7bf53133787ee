#include "engine/filters/XPanderFilterEffect.h"

#include "engine/filters/CutoffPeaks.h"
#include "engine/filters/dsp/CutoffScale.h"
#include "engine/filters/dsp/DcBlocker.h"
#include "engine/filters/dsp/XPanderFilter.h"
#include "engine/modules/ModuleFactories.h"
#include "kernel/Json.h"
#include "kernel/TuningScale.h"
#include "kernel/VoiceManager.h"

#include <algorithm>
#include <cmath>

namespace Znt
{
const ZntPluginInfo XPanderFilterEffect::info{"@XPANDF", "XPander Filter", "Filters\\Multi", 0x1e, 0, 0.1f};

const char* const XPanderFilterEffect::modeNames[12] = {"LP1", "LP2", "LP3", "LP4", "BP2", "BP4",
                                                        "HP1", "HP2", "HP3", "HP4", "Notch", "Phaser"};

// Settings ----

namespace
{
XPanderFilterSettingsValues bounded(XPanderFilterSettingsValues v) noexcept
{
    const auto time = [](float ms) { return ms > 0.0f ? ms : 0.0f; };
    v.oversample = std::clamp<std::int64_t>(v.oversample, 0, 2);
    v.cutoffSmoothingTimeMs = time(v.cutoffSmoothingTimeMs);
    v.rezSmoothingTimeMs = time(v.rezSmoothingTimeMs);
    v.morphSmoothingTimeMs = time(v.morphSmoothingTimeMs);
    v.dryWetSmoothingTimeMs = time(v.dryWetSmoothingTimeMs);
    return v;
}
} // namespace

void XPanderFilterEffect::ZntXPanderFilterSettings::set(const XPanderFilterSettingsValues& v)
{
    values.set(bounded(v));
}

void XPanderFilterEffect::ZntXPanderFilterSettings::getState(picojson::value& out)
{
    if (!out.is<picojson::object>())
        out = picojson::value(picojson::object{});
    auto& o = out.get<picojson::object>();
    const XPanderFilterSettingsValues v = get();
    o["cutoffApproximationMode"] = picojson::value(v.cutoffApproximationMode);
    o["cutoffSmoothingTimeMs"] = Tolvane::Json::number(v.cutoffSmoothingTimeMs);
    o["rezSmoothingTimeMs"] = Tolvane::Json::number(v.rezSmoothingTimeMs);
    o["morphSmoothingTimeMs"] = Tolvane::Json::number(v.morphSmoothingTimeMs);
    o["dryWetSmoothingTimeMs"] = Tolvane::Json::number(v.dryWetSmoothingTimeMs);
    o["distortionModel"] = picojson::value(v.distortionModel);
    o["oversample"] = picojson::value(v.oversample);
}

bool XPanderFilterEffect::ZntXPanderFilterSettings::setState(const picojson::value& state)
{
    namespace J = Tolvane::Json;
    XPanderFilterSettingsValues v;
    // The legacy boolean wins over the mode key when both are present.
    if (const bool* legacy = J::getAs<bool>(state, "cutoffApproximation"))
        v.cutoffApproximationMode = *legacy ? 0 : 2;
    else
        v.cutoffApproximationMode = J::getInt(state, "cutoffApproximationMode", v.cutoffApproximationMode);
    v.cutoffSmoothingTimeMs = J::getFloat(state, "cutoffSmoothingTimeMs", v.cutoffSmoothingTimeMs);
    v.rezSmoothingTimeMs = J::getFloat(state, "rezSmoothingTimeMs", v.rezSmoothingTimeMs);
    v.morphSmoothingTimeMs = J::getFloat(state, "morphSmoothingTimeMs", v.morphSmoothingTimeMs);
    v.dryWetSmoothingTimeMs = J::getFloat(state, "dryWetSmoothingTimeMs", v.dryWetSmoothingTimeMs);
    v.distortionModel = J::getInt(state, "distortionModel", v.distortionModel);
    v.oversample = J::getInt(state, "oversample", v.oversample);
    set(v);
    return true;
}

// Module ----

XPanderFilterEffect::XPanderFilterEffect(IModuleHost* host, const std::string& uid)
    : ZntFilter(host, uid), xpanderSettings(std::make_unique<ZntXPanderFilterSettings>())
{
    settings = xpanderSettings.get();
    (void)Tolvane::TuningScale::getDefault();
}

XPanderFilterEffect::~XPanderFilterEffect()
{
    deleteVoiceManager();
    settings = nullptr;
}

void XPanderFilterEffect::registerType()
{
    registerModuleType<ZntEffect, XPanderFilterEffect>(info);
}

XPanderVariant XPanderFilterEffect::chooseVariant(const XPanderFilterSettingsValues& v) noexcept
{
    const auto m = static_cast<std::int32_t>(v.cutoffApproximationMode);
    XPanderVariant out;
    out.oversampling = v.oversample >= 2 ? 4 : 2;
    out.cutoffApproximation = m == 0 || m == 1 ? m : 2;
    out.distortionModel = v.distortionModel == 0 || v.distortionModel == 1 ? static_cast<int>(v.distortionModel) : 2;
    return out;
}

float XPanderFilterEffect::cutoffHz(float v) noexcept
{
    const float f = Tolvane::TuningScale::getDefault().noteToFrequency(v * kCutoffNotes);
    return f < kMaxCutoffHz ? f : kMaxCutoffHz;
}

std::string XPanderFilterEffect::getParameterName(int index)
{
    switch (index)
    {
    case kCutoff: return "Cutoff";
    case kRez: return "Rez";
    case kModeA: return "Mode";
    case kModeB:
    case kMorph: return "";
    default: return ZntFilter::getParameterName(index);
    }
}

float XPanderFilterEffect::getParameterDefaultValue(int index)
{
    switch (index)
    {
    case kCutoff:
    case kRez: return 0.5f;
    case kModeA:
    case kModeB:
    case kMorph: return 0.0f;
    default: return ZntFilter::getParameterDefaultValue(index);
    }
}

std::pair<float, float> XPanderFilterEffect::getParameterRange(int index)
{
    if (index == kCutoff)
        return {Tolvane::TuningScale::getDefault().noteToFrequency(0.0f), kMaxCutoffHz};
    return {0.0f, 100.0f};
}

float XPanderFilterEffect::normalizeParameterValue(int index, float plain)
{
    if (index == kCutoff)
        return Tolvane::TuningScale::getDefault().frequencyToNote(std::min(plain, kMaxCutoffHz)) / kCutoffNotes;
    return ZntFilter::normalizeParameterValue(index, plain);
}

float XPanderFilterEffect::textToParameterValue(int index, const std::string& text)
{
    if (index == kCutoff)
    {
        float v = 0.0f;
        return Filter::readPeakText(text, getParameterValue(kCutoff), [this](float) { return peakRatio(); },
                                    [this](float hz) { return normalizeParameterValue(kCutoff, hz); }, v)
            ? v
            : 0.0f;
    }
    return ZntFilter::textToParameterValue(index, text);
}

float XPanderFilterEffect::peakRatio()
{
    const float rez = getParameterValue(kRez);
    const float a = Filter::xpanderPeakRatios(Tolvane::Dsp::xpanderModeNumber(getParameterValue(kModeA))).at(rez);
    const float b = Filter::xpanderPeakRatios(Tolvane::Dsp::xpanderModeNumber(getParameterValue(kModeB))).at(rez);
    const float morph = std::clamp(getParameterValue(kMorph), 0.0f, 1.0f);
    return a + (b - a) * morph;
}

std::string XPanderFilterEffect::parameterValueToText(int index, float value)
{
    switch (index)
    {
    case kCutoff: return Filter::peakText(cutoffHz(value), peakRatio());
    case kModeA:
    case kModeB: return modeNames[Tolvane::Dsp::xpanderModeNumber(value)];
    default: return ZntFilter::parameterValueToText(index, value);
    }
}

std::unique_ptr<Tolvane::IVoiceManager> XPanderFilterEffect::createVoiceManager()
{
    const int voices = getVoicePoolSize();
    const XPanderVariant variant = chooseVariant(xpanderSettings->get());
    auto manager = makeXPanderVoiceManager(this, variant, voices);
    if (manager)
        builtVariant = variant;
    return manager;
}

void XPanderFilterEffect::computeImpulseResponse(std::vector<float>& samples)
{
    if (samples.empty())
        return;
    const auto& a = Tolvane::Dsp::xpanderModeRow(Tolvane::Dsp::xpanderModeNumber(getParameterValue(kModeA)));
    const auto& b = Tolvane::Dsp::xpanderModeRow(Tolvane::Dsp::xpanderModeNumber(getParameterValue(kModeB)));
    const float morph = getParameterValue(kMorph);
    Tolvane::Dsp::XPanderWeights w{};
    for (std::size_t i = 0; i < w.size(); ++i)
        w[i] = a[i] + (b[i] - a[i]) * morph;
    // The curve is the voices' own core: their sub-steps, decimator and saturator, then their DC
    // blocker.
    computeXPanderResponse(chooseVariant(xpanderSettings->get()), getParameterValue(kRez),
                           normalisedCutoff(getParameterValue(kCutoff), getSamplePeriod()), w, samples);
    Tolvane::Dsp::DcBlocker<float> blocker;
    blocker.reset(Tolvane::Dsp::filterDcBlockerHz, getSampleRate());
    for (float& x : samples)
        x = blocker.process(x);
}
} // namespace Znt

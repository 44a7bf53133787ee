#include "engine/instrument/LayerSettings.h"

#include <algorithm>
#include <cmath>

namespace Znt
{
namespace
{
using Tolvane::Json::find;

bool readBool(const picojson::value& o, const char* key, bool def)
{
    return Tolvane::Json::getBool(o, key, def);
}

/** An integer member (whole or fractional number), clamped; def when missing or of another kind. */
std::int64_t readInt(const picojson::value& o, const char* key, std::int64_t def, std::int64_t lo, std::int64_t hi)
{
    const picojson::value* v = find(o, key);
    if (v == nullptr || !(v->is<std::int64_t>() || v->is<double>()))
        return def;
    return std::clamp(Tolvane::Json::getInt(o, key, def), lo, hi);
}

/** A real member as float, clamped; def when missing, of another kind or not finite as float. */
float readReal(const picojson::value& o, const char* key, float def, float lo, float hi)
{
    const picojson::value* v = find(o, key);
    if (v == nullptr || !(v->is<std::int64_t>() || v->is<double>()))
        return def;
    const auto f = static_cast<float>(Tolvane::Json::getNumber(o, key, def));
    if (!std::isfinite(f))
        return def;
    return std::clamp(f, lo, hi);
}

float inverse(float ms) noexcept
{
    return ms != 0.0f ? 1.0f / ms : 0.0f;
}

// A day: no fade or smoothing time in a layer is meant to be longer.
constexpr float kMaxTimeMs = 86400000.0f;
constexpr float kDbFloor = -1000.0f;
constexpr float kDbCeiling = 1000.0f;
} // namespace

LayerSettings::LayerSettings(ZntLayer* layer) : layer(layer) {}

void LayerSettings::save(picojson::value& object) const
{
    if (!object.is<picojson::object>())
        object = picojson::value(picojson::object{});
    auto& o = object.get<picojson::object>();
    auto i = [](std::int64_t v) { return picojson::value(v); };
    auto b = [](bool v) { return picojson::value(v); };
    auto r = [](float v) { return Tolvane::Json::number(v); };
    o["polyphony"] = i(polyphony);
    o["polyphonyLinux"] = i(polyphonyLinux);
    o["monoBehavior"] = b(monoBehavior);
    o["trueLegato"] = b(trueLegato);
    o["useParametersForPolyAndTrueLegato"] = b(useParametersForPolyAndTrueLegato);
    o["portamentoRestoredVoices"] = b(portamentoRestoredVoices);
    o["portamentoIsLegato"] = b(portamentoIsLegato);
    o["exclusiveZone"] = i(exclusiveZone);
    o["useParameterForExclusiveZone"] = b(useParameterForExclusiveZone);
    o["maxExclusiveZones"] = i(maxExclusiveZones);
    o["globalPitchShiftRange"] = i(globalPitchShiftRange);
    o["globalTransposeRange"] = i(globalTransposeRange);
    o["fineTuneRange50"] = b(fineTuneRange50);
    o["quantizeGlobalPitch"] = b(quantizeGlobalPitch);
    o["quantizeGlobalTranspose"] = b(quantizeGlobalTranspose);
    o["alwaysPlaying"] = b(alwaysPlaying);
    o["dontMixIntoOutput"] = b(dontMixIntoOutput);
    o["passMidiToGlobalEffects"] = b(passMidiToGlobalEffects);
    o["passMidiToGlobalModulators"] = b(passMidiToGlobalModulators);
    o["levelDezipperTimeMs"] = r(levelDezipperTimeMs);
    o["noEnvFadeoutTimeMs"] = r(noEnvFadeoutTimeMs);
    o["restoredVoiceFadeinTimeMs"] = r(restoredVoiceFadeinTimeMs);
    o["stealVoiceFadeOutTimeMs"] = r(stealVoiceFadeOutTimeMs);
    o["dbMin"] = r(dbMin);
    o["dbMax"] = r(dbMax);
    o["dbMode"] = b(dbMode);
    o["stealRepeatedVoices"] = b(stealRepeatedVoices);
    o["fastVoiceStealing"] = b(fastVoiceStealing);
    o["autoTriggerNoteNum"] = i(autoTriggerNoteNum);
    o["autoTriggerNoteNumChannel"] = i(autoTriggerNoteNumChannel);
    o["autoTriggerNoteNumSkipMidiPlayers"] = b(autoTriggerNoteNumSkipMidiPlayers);
    o["numClones"] = i(numClones);
}

bool LayerSettings::load(const picojson::value& o)
{
    reset();
    polyphony = readInt(o, "polyphony", polyphony, 1, polyphonyLimit);
    polyphonyLinux = readInt(o, "polyphonyLinux", polyphonyLinux, 1, polyphonyLimit);
    monoBehavior = readBool(o, "monoBehavior", monoBehavior);
    trueLegato = readBool(o, "trueLegato", trueLegato);
    useParametersForPolyAndTrueLegato = readBool(o, "useParametersForPolyAndTrueLegato", useParametersForPolyAndTrueLegato);
    portamentoRestoredVoices = readBool(o, "portamentoRestoredVoices", portamentoRestoredVoices);
    portamentoIsLegato = readBool(o, "portamentoIsLegato", portamentoIsLegato);
    exclusiveZone = readInt(o, "exclusiveZone", exclusiveZone, 0, 0xFFFFFFFFLL);
    useParameterForExclusiveZone = readBool(o, "useParameterForExclusiveZone", useParameterForExclusiveZone);
    maxExclusiveZones = readInt(o, "maxExclusiveZones", maxExclusiveZones, 1, 0xFFFFFFFFLL);
    globalPitchShiftRange = readInt(o, "globalPitchShiftRange", globalPitchShiftRange, 0, kMaxPitchRange);
    globalTransposeRange = readInt(o, "globalTransposeRange", globalTransposeRange, 0, kMaxPitchRange);
    // A state written before the narrow fine-tune range existed has no key: it keeps ±1 semitone.
    fineTuneRange50 = readBool(o, "fineTuneRange50", false);
    quantizeGlobalPitch = readBool(o, "quantizeGlobalPitch", quantizeGlobalPitch);
    quantizeGlobalTranspose = readBool(o, "quantizeGlobalTranspose", quantizeGlobalTranspose);
    alwaysPlaying = readBool(o, "alwaysPlaying", alwaysPlaying);
    dontMixIntoOutput = readBool(o, "dontMixIntoOutput", dontMixIntoOutput);
    passMidiToGlobalEffects = readBool(o, "passMidiToGlobalEffects", passMidiToGlobalEffects);
    passMidiToGlobalModulators = readBool(o, "passMidiToGlobalModulators", passMidiToGlobalModulators);
    levelDezipperTimeMs = readReal(o, "levelDezipperTimeMs", levelDezipperTimeMs, 0.0f, kMaxTimeMs);
    noEnvFadeoutTimeMs = readReal(o, "noEnvFadeoutTimeMs", noEnvFadeoutTimeMs, 0.0f, kMaxTimeMs);
    restoredVoiceFadeinTimeMs = readReal(o, "restoredVoiceFadeinTimeMs", restoredVoiceFadeinTimeMs, 0.0f, kMaxTimeMs);
    stealVoiceFadeOutTimeMs = readReal(o, "stealVoiceFadeOutTimeMs", stealVoiceFadeOutTimeMs, 0.0f, kMaxTimeMs);
    const float lo = readReal(o, "dbMin", dbMin, kDbFloor, kDbCeiling);
    const float hi = readReal(o, "dbMax", dbMax, kDbFloor, kDbCeiling);
    if (lo < hi) // an empty or inverted meter scale would divide by zero: keep the defaults
    {
        dbMin = lo;
        dbMax = hi;
    }
    dbMode = readBool(o, "dbMode", dbMode);
    stealRepeatedVoices = readBool(o, "stealRepeatedVoices", stealRepeatedVoices);
    fastVoiceStealing = readBool(o, "fastVoiceStealing", fastVoiceStealing);
    autoTriggerNoteNum = readInt(o, "autoTriggerNoteNum", autoTriggerNoteNum, -1, 127);
    autoTriggerNoteNumChannel = readInt(o, "autoTriggerNoteNumChannel", autoTriggerNoteNumChannel, 0, 15);
    autoTriggerNoteNumSkipMidiPlayers = readBool(o, "autoTriggerNoteNumSkipMidiPlayers", autoTriggerNoteNumSkipMidiPlayers);
    numClones = readInt(o, "numClones", numClones, 0, kMaxClones);
    updateInverses();
    return true;
}

void LayerSettings::reset()
{
    const std::int64_t limit = polyphonyLimit;
    ZntLayer* owner = layer;
    useParametersForPolyAndTrueLegato = false;
    numClones = 0;
    polyphony = std::min<std::int64_t>(16, limit);
    polyphonyLinux = std::min<std::int64_t>(16, limit);
    monoBehavior = true;
    trueLegato = false;
    portamentoRestoredVoices = false;
    portamentoIsLegato = false;
    exclusiveZone = 0;
    useParameterForExclusiveZone = false;
    maxExclusiveZones = 64;
    globalPitchShiftRange = 12;
    globalTransposeRange = 12;
    fineTuneRange50 = true;
    quantizeGlobalPitch = false;
    quantizeGlobalTranspose = false;
    alwaysPlaying = false;
    dontMixIntoOutput = false;
    levelDezipperTimeMs = 10.0f;
    noEnvFadeoutTimeMs = 3.0f;
    restoredVoiceFadeinTimeMs = 3.0f;
    stealVoiceFadeOutTimeMs = 3.0f;
    stealRepeatedVoices = false;
    fastVoiceStealing = false;
    dbMode = false;
    dbMin = -96.0f;
    dbMax = 0.0f;
    passMidiToGlobalEffects = false;
    passMidiToGlobalModulators = false;
    autoTriggerNoteNum = -1;
    autoTriggerNoteNumChannel = 0;
    autoTriggerNoteNumSkipMidiPlayers = false;
    updateInverses();
    layer = owner;
}

void LayerSettings::updateInverses() noexcept
{
    noEnvFadeoutTimeInverse = inverse(noEnvFadeoutTimeMs);
    restoredVoiceFadeinTimeInverse = inverse(restoredVoiceFadeinTimeMs);
    stealVoiceFadeOutTimeInverse = inverse(stealVoiceFadeOutTimeMs);
}

float LayerSettings::snapToSemitone(float semitones) noexcept
{
    return static_cast<float>(static_cast<int>(semitones + 32768.5f) - 32768);
}

float LayerSettings::globalTranspose(float p) const noexcept
{
    const float s = (2.0f * p - 1.0f) * static_cast<float>(globalTransposeRange);
    return quantizeGlobalTranspose ? snapToSemitone(s) : s;
}

float LayerSettings::globalPitchShift(float p) const noexcept
{
    const float s = (2.0f * p - 1.0f) * static_cast<float>(globalPitchShiftRange);
    return quantizeGlobalPitch ? snapToSemitone(s) : s;
}

float LayerSettings::globalFineTune(float p) const noexcept
{
    return fineTuneRange50 ? p - 0.5f : 2.0f * p - 1.0f;
}
} // namespace Znt

#pragma once

#include "engine/modules/ZntPlugin.h"

#include <cstdint>

namespace Znt
{
class ZntLayer;

/** The layer-wide choices that are not automatable parameters: polyphony, mono and legato
    handling, exclusive zones, ranges of the layer-wide pitch controls, voice fade times,
    stealing rules, level-meter range, MIDI routing to global modules and an automatic note.

    The layer's module settings object (ZntLayer::LayerSettings). Its JSON form is one object
    whose keys are the field names; save writes every key, load resets to the defaults first.
    Values of another JSON kind count as missing and values out of range are clamped, so the
    readers (voice manager, voices, instrument) always see a usable setting.

    Written on the main thread, read by the audio thread field by field without a lock. */
class LayerSettings : public ZntPlugin::Settings
{
public:
    using ZntPlugin::Settings::getState;
    using ZntPlugin::Settings::setState;

    /** Highest "numClones" a state may ask for; more are cut. */
    static constexpr std::int64_t kMaxClones = 64;
    /** Widest layer-wide transpose or pitch-shift range, in semitones. */
    static constexpr std::int64_t kMaxPitchRange = 96;

    /** layer: the owning layer (may be null in tests). */
    explicit LayerSettings(ZntLayer* layer = nullptr);

    /** Sets every key in object (replacing members of the same name, keeping others). */
    void save(picojson::value& object) const;
    /** reset, then every key found with the right kind (clamped); a missing "fineTuneRange50"
        gives false. A non-object reads as an empty one. Always true. */
    bool load(const picojson::value& object);
    /** Back to the defaults, inverses 1/3. */
    void reset();

    void getState(picojson::value& out) override { save(out); }
    bool setState(const picojson::value& value) override { return load(value); }
    void resetToDefaults() override { reset(); }

    /** Upper bound of "polyphony" and "polyphonyLinux": the layer's voice pool (at least 1). */
    void setPolyphonyLimit(std::int64_t limit) noexcept { polyphonyLimit = limit < 1 ? 1 : limit; }
    [[nodiscard]] std::int64_t getPolyphonyLimit() const noexcept { return polyphonyLimit; }
    [[nodiscard]] ZntLayer* getLayer() const noexcept { return layer; }

    /** Recomputes the three inverse times (0 for a time of 0). */
    void updateInverses() noexcept;

    /** Layer-wide transpose in semitones for the global "Pitch" value p (0..1). */
    [[nodiscard]] float globalTranspose(float p) const noexcept;
    /** Layer-wide pitch shift in semitones for the global "Pitch Shift" value p (0..1). */
    [[nodiscard]] float globalPitchShift(float p) const noexcept;
    /** Layer-wide fine tune in semitones for the global "Tune" value p (0..1). */
    [[nodiscard]] float globalFineTune(float p) const noexcept;
    /** Nearest whole number, halves upward. */
    [[nodiscard]] static float snapToSemitone(float semitones) noexcept;

    // Fields (JSON key = field name) ------------------------------------------------------------
    bool useParametersForPolyAndTrueLegato = false;
    std::int64_t numClones = 0;
    std::int64_t polyphony = 16;      ///< voices sounding at once, 1..polyphony limit
    std::int64_t polyphonyLinux = 16; ///< stored and driven like polyphony, never sizes voices
    bool monoBehavior = true;
    bool trueLegato = false;
    bool portamentoRestoredVoices = false;
    bool portamentoIsLegato = false;
    std::int64_t exclusiveZone = 0;      ///< 0 = none
    bool useParameterForExclusiveZone = false;
    std::int64_t maxExclusiveZones = 64; ///< zones parameter 15 spans, at least 1
    std::int64_t globalPitchShiftRange = 12; ///< semitones, 0..kMaxPitchRange
    std::int64_t globalTransposeRange = 12;  ///< semitones, 0..kMaxPitchRange
    bool fineTuneRange50 = true;  ///< fine tune spans ±0.5 semitone, else ±1
    bool quantizeGlobalPitch = false;
    bool quantizeGlobalTranspose = false;
    bool alwaysPlaying = false;
    bool dontMixIntoOutput = false;
    float levelDezipperTimeMs = 10.0f;      ///< ms, >= 0
    float noEnvFadeoutTimeMs = 3.0f;        ///< ms, >= 0
    float noEnvFadeoutTimeInverse = 1.0f / 3.0f;
    float restoredVoiceFadeinTimeMs = 3.0f; ///< ms, >= 0
    float restoredVoiceFadeinTimeInverse = 1.0f / 3.0f;
    float stealVoiceFadeOutTimeMs = 3.0f;   ///< ms, >= 0
    float stealVoiceFadeOutTimeInverse = 1.0f / 3.0f;
    bool stealRepeatedVoices = false;
    bool fastVoiceStealing = false;
    bool dbMode = false;
    float dbMin = -96.0f; ///< dB, below dbMax
    float dbMax = 0.0f;   ///< dB
    bool passMidiToGlobalEffects = false;
    bool passMidiToGlobalModulators = false;
    std::int64_t autoTriggerNoteNum = -1;       ///< key 0..127, -1 = off
    std::int64_t autoTriggerNoteNumChannel = 0; ///< MIDI channel 0..15
    bool autoTriggerNoteNumSkipMidiPlayers = false;

private:
    ZntLayer* layer;
    std::int64_t polyphonyLimit = 256;
};
} // namespace Znt

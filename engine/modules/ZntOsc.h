#pragma once

#include "engine/modules/HeldSpan.h"
#include "engine/modules/ZntPlugin.h"

#include <bit>
#include <cstdint>
#include <memory>

namespace Znt
{
/** What an oscillator reads of its layer beyond ILayerHost; the layer implements it beside
    ILayerHost (an oscillator in a layer without it plays without legato or shared glide). */
class IOscLayer
{
public:
    virtual ~IOscLayer() = default;
    /** Keys currently down in the layer. Audio thread. */
    [[nodiscard]] virtual int getHeldKeyCount() const noexcept = 0;
    /** "portamentoIsLegato": glide only while more than one key is held, unless forced. */
    [[nodiscard]] virtual bool isPortamentoLegato() const noexcept = 0;
    /** "portamentoRestoredVoices": glide back to a still-held key and when a fade is reset. */
    [[nodiscard]] virtual bool isPortamentoRestoredVoices() const noexcept = 0;
    /** The glide offset (semitones) the voices of a one-voice layer share. Audio thread. */
    [[nodiscard]] virtual float getSharedGlideOffset() const noexcept = 0;
    virtual void setSharedGlideOffset(float semitones) noexcept = 0;
    /** Current (smoothed) pitch bend of a MIDI channel, in semitones. Audio thread. */
    [[nodiscard]] virtual float getChannelPitchBend(int channel) const noexcept = 0;
};

/** What an oscillator reads of its instrument beyond IModuleHost; the instrument implements it
    beside IModuleHost (0 semitones without it). */
class IOscInstrument
{
public:
    virtual ~IOscInstrument() = default;
    /** The instrument's transpose, in semitones. */
    [[nodiscard]] virtual float getTranspose() const noexcept = 0;
    /** "masterFineTune", in semitones. */
    [[nodiscard]] virtual float getMasterFineTune() const noexcept = 0;
};

/** The parent voice of a note's oscillator voices (the layer's global oscillator voice): the
    global offsets it adds to every oscillator of the note. */
class IOscParentVoice
{
public:
    virtual ~IOscParentVoice() = default;
    /** Semitones added to the transpose. */
    [[nodiscard]] virtual float getGlobalTranspose() const noexcept = 0;
    /** Semitones added to the tune. */
    [[nodiscard]] virtual float getGlobalTuneOffset() const noexcept = 0;
    /** Semitones added to the pitch shift. */
    [[nodiscard]] virtual float getGlobalPitchShiftOffset() const noexcept = 0;
};

/** The oscillator module kind: every sound source of a layer (sampler, wavetable and virtual
    analog oscillators, and the layer's global oscillator parameters).

    Parameters 0..10: "Bypass", "Tempo sync", "Fadein", "Level", "Pan", "Pitch", "Tune",
    "Pitch Shift", "Portamento", "Keytrack low", "Keytrack hi"; concrete oscillators number
    their own from 11. Always one voice per note (processing level 0). The OscSettings object
    bounds the shared parameters.

    Threads: parameters, state and settings on the main thread; the voices (pitch, glide,
    fade-in) on the audio thread. The pitch work is per block or per event, never per sample. */
class ZntOsc : public ZntPlugin
{
public:
    enum Parameter
    {
        kFadein = 2,
        kLevel = 3,
        kPan = 4,
        kPitch = 5,
        kTune = 6,
        kPitchShift = 7,
        kPortamento = 8,
        kKeytrackLow = 9,
        kKeytrackHigh = 10,
        kNumOscParameters = 11
    };
    /** Parameters all oscillators share (after the three base parameters), saved as "ncop". */
    static constexpr int kSharedParameters = 8;
    /** lastNote when no glide can start from a previous note. */
    static constexpr std::uint8_t kNoNote = 255;

    /** The settings that bound the shared parameters (state key "pluginSettings"). */
    class OscSettings : public Settings
    {
    public:
        using Settings::getState;
        using Settings::setState;

        std::int64_t transposeMin = -12; ///< semitones at "Pitch" 0
        std::int64_t transposeMax = 12;  ///< semitones at "Pitch" 1
        std::int64_t pitchMin = -48;     ///< semitones at "Pitch Shift" 0
        std::int64_t pitchMax = 48;      ///< semitones at "Pitch Shift" 1
        float maxPortaTime = 400.0f;     ///< longest portamento, ms
        bool fixedRatePortamento = false; ///< portamento time per octave of interval
        float gainBoost = 0.0f;          ///< level boost, dB
        float boostFactor = 1.0f;        ///< 10^(gainBoost / 20), linear
        bool skipRenderingIfZeroLevel = false;
        bool quantizeKeyTrack = true;    ///< key-tracking bounds snap to whole notes
        bool quantizePitch = false;      ///< "Pitch Shift" snaps to whole semitones
        /** The concrete oscillator's own settings (not owned), saved, loaded and reset after
            these. */
        Settings* extension = nullptr;

        /** Writes the ten keys, then the extension's. */
        void getState(picojson::value& out) override;
        /** Defaults first, then the keys present ("transposeRange" / "pitchRange" r give -r..r);
            a missing "quantizeKeyTrack" reads as false. Wrong kinds keep the defaults. */
        bool setState(const picojson::value& state) override;
        void resetToDefaults() override;
    };

    /** The voice of every oscillator: pitch ratio, key tracking, glide, fade-in ramp and output
        gains from the shared parameters. Concrete voices render from totalRatio, glideOffset,
        getChannelPitchBend and the note handed to setNote. */
    class OscVoice : public ZntVoice
    {
    public:
        using IVoice::setNote;
        explicit OscVoice(ZntOsc* owner);

        [[nodiscard]] int getNumOutputChannels() const noexcept override { return 2; }
        /** A voice from the pool starts with no glide under way, as a new one: a glide its
            previous note left unfinished is not carried into the next. Then the module voice's. */
        void startVoice() noexcept override;
        /** The module voice's, then one glide step. Once per block. */
        void applyModulation() noexcept override;
        void setParameter(int index, float value, float previousValue) noexcept override;
        /** Glide, pitch, shift, fade-in, then the gate. */
        void noteOn(std::uint8_t channel, std::uint8_t key, std::uint8_t velocity) noexcept override;
        void setKeyAndVelocity(std::uint8_t key, std::int8_t velocity) noexcept override { setKeyAndVelocity(key, velocity, false); }
        /** Legato retrigger of a one-voice layer; restored: back to a key still held. */
        virtual void setKeyAndVelocity(std::uint8_t key, std::int8_t velocity, bool restored) noexcept;
        void resetFade() noexcept override;
        void pitchBend(std::uint8_t channel, float value) noexcept override { pitchBendChanged(); }
        virtual void pitchBendChanged() noexcept { pitchDirty = true; }
        virtual void invalidatePitch() noexcept { pitchDirty = true; }
        virtual void invalidateNote() noexcept { pitchDirty = true; }
        /** Takes the key-tracked note (fractional note number). */
        virtual void setNote(float note) noexcept = 0;
        /** When the note must be recomputed, clears the flag and sets the key-tracked note of
            forKey. The layer does this for its voices; a voice outside a layer does it itself. */
        void applyPendingNote(std::uint8_t forKey) noexcept
        {
            if (!pitchDirty)
                return;
            pitchDirty = false;
            setNote(keyTrackedNote(forKey));
        }

        /** Adds a mono block to left/right with the output gains, stepping the "Fadein" ramp
            once per sample. While the gains glide (followOutputGains) they step once per sample
            too, in place of the gains given. */
        void addWithFadeIn(const float* mono, float* left, float* right, float gainLeft, float gainRight,
                           int count) noexcept
        {
            for (int i = 0; i < count; ++i)
            {
                if (fadeRemaining > 0)
                {
                    --fadeRemaining;
                    fadeCurrent = fadeTarget - static_cast<float>(fadeRemaining) * fadeIncrement;
                }
                float gl = gainLeft;
                float gr = gainRight;
                if (gainGlideRemaining > 0)
                {
                    --gainGlideRemaining;
                    const float k = static_cast<float>(gainGlideRemaining);
                    gl = gainGlideTarget[0] - k * gainGlideStep[0];
                    gr = gainGlideTarget[1] - k * gainGlideStep[1];
                }
                left[i] += gl * fadeCurrent * mono[i];
                right[i] += gr * fadeCurrent * mono[i];
            }
        }
        /** Whether the output takes the per-sample way of addWithFadeIn: the "Fadein" ramp runs or
            the output gains glide. */
        [[nodiscard]] bool rampsOutput() const noexcept { return fadeRemaining > 0 || gainGlideRemaining > 0; }
        /** Takes the output gains of a full render. The note's first are taken at once; a later
            change ("Level" or "Pan" moved or modulated, which reaches the voice at a control tick)
            glides there linearly over one control block from the gains sounding, so a note's
            level does not step in one sample (a click at every tick that moves it). */
        void followOutputGains(float left, float right) noexcept;
        /** Transpose and tune into transposeRatio. */
        void computePitch() noexcept;
        /** Pitch shift into shiftRatio. */
        void computeShift() noexcept;
        /** Starts a glide to key from the last note (or the running glide). */
        void startGlide(std::uint8_t key, bool force) noexcept;
        /** "Level" × boost with the pan curve. Inline, and the curve is kept with the values it
            came from: a voice asks on every render call, however few frames it renders. */
        void computeOutputGains(float& left, float& right) const noexcept
        {
            const int n = getNumValues();
            const float* values = getModulatedValues();
            const float level = n > kLevel ? values[kLevel] : 0.0f;
            const float pan = n > kPan ? values[kPan] : 0.0f;
            const float boost = osc->oscSettings->boostFactor;
            const OutputGains& g = outputGains;
            if (!g.valid || std::bit_cast<std::uint32_t>(level) != g.levelBits || std::bit_cast<std::uint32_t>(pan) != g.panBits
                || std::bit_cast<std::uint32_t>(boost) != g.boostBits)
                updateOutputGains(level, pan, boost);
            const float centre = osc->getPanCenterCompensation();
            left = g.panLeft * centre * g.gain;
            right = g.panRight * centre * g.gain;
        }
        /** The layer's current bend of this voice's channel, semitones. */
        [[nodiscard]] float getChannelPitchBend() const noexcept;
        /** lowNote + key × (hiNote - lowNote) / 127 of the key-tracking range. */
        [[nodiscard]] float keyTrackedNote(std::uint8_t key) noexcept;
        /** Bypassed, or "Level" 0 with skipRenderingIfZeroLevel. Inline: the layer asks it of
            every oscillator voice on every render call. */
        [[nodiscard]] bool canSkipRendering() noexcept
        {
            if (osc->isBypassed())
                return true;
            if (valueOr(kLevel, 0.0f) != 0.0f)
                return false;
            return osc->oscSettings->skipRenderingIfZeroLevel;
        }

        [[nodiscard]] ZntOsc* getOsc() const noexcept { return osc; }

        /** The voice's part of its layer's held-span plan (see HeldSpanSources), asked right
            after a full span of the layer's render epoch: where its samples will be and with
            which gains, adding the source that renders them unless another voice's source does.
            False (the default) when the voice cannot render a held span that way; the layer
            then renders its voices one by one. */
        virtual bool planHeldSpan(HeldSpanSources& sources, std::uint64_t epoch, HeldSpanOutput& out) noexcept { return false; }

        /** Set by a layer voice around a render into its cleared mix pair (null otherwise): a
            voice whose render would add gain × a mono signal to the pair may leave the pair as
            it is and put the signal and its gains here instead (mono, gainLeft, gainRight),
            for the layer voice to mix in one pass. */
        void setMonoHandOver(HeldSpanOutput* out) noexcept { monoHandOver = out; }
        [[nodiscard]] HeldSpanOutput* getMonoHandOver() const noexcept { return monoHandOver; }

        // Glide (semitones; advances once per block).
        std::int32_t glideTotalSteps = 0;
        float glideTarget = 0.0f;
        float glideIncrement = 0.0f;
        float glideOffset = 0.0f;
        std::int32_t glideRemaining = 0;
        // Fade-in ramp (per sample, for the concrete voices that apply it).
        float fadeTarget = 0.0f;
        float fadeIncrement = 0.0f;
        float fadeCurrent = 0.0f;
        std::int32_t fadeRemaining = 0;
        // Output-gain glide (per sample; followOutputGains): the gains it reaches, their step per
        // sample, the samples left, and whether the note has taken its first gains.
        float gainGlideTarget[2] = {0.0f, 0.0f};
        float gainGlideStep[2] = {0.0f, 0.0f};
        std::int32_t gainGlideRemaining = 0;
        bool gainsTaken = false;
        /** The note must be recomputed (cleared by the layer when it calls setNote). */
        bool pitchDirty = true;
        float transposeRatio = 1.0f;
        float shiftRatio = 1.0f;
        float totalRatio = 1.0f;

    private:
        [[nodiscard]] float valueOr(int index, float fallback) noexcept
        {
            return getNumValues() > index ? getModulatedValues()[index] : fallback;
        }
        /** The global offsets of the parent voice (a layer voice or the global oscillator
            voice), or null. */
        [[nodiscard]] IOscParentVoice* parentOffsets() const noexcept;
        [[nodiscard]] float portamentoMilliseconds(float semitones) noexcept;
        [[nodiscard]] std::int32_t glideSteps(float milliseconds) const noexcept;
        void shareGlideOffset() noexcept;
        [[nodiscard]] bool isOneVoiceLayer() const noexcept;

        ZntOsc* osc;
        HeldSpanOutput* monoHandOver = nullptr;
        /** The pan curve and gain of the last "Level", "Pan" and boost (compared by their bits,
            so a NaN that stays counts as unchanged). */
        struct OutputGains
        {
            std::uint32_t levelBits = 0;
            std::uint32_t panBits = 0;
            std::uint32_t boostBits = 0;
            float panLeft = 0.0f;
            float panRight = 0.0f;
            float gain = 0.0f;
            bool valid = false;
        };
        void updateOutputGains(float level, float pan, float boost) const noexcept;
        mutable OutputGains outputGains;
    };

    /** host: the owning instrument (may be null); uid: empty for a generated one. */
    ZntOsc(IModuleHost* host, const std::string& uid);
    ~ZntOsc() override;

    void start() override;
    /** The module's, and the last note is forgotten, as at start: a pass after the host's reset
        glides from no note of the pass before. */
    void suspend() override;
    [[nodiscard]] int getNumInputChannels() override { return 0; }
    [[nodiscard]] int getNumOutputChannels() override { return 2; }
    [[nodiscard]] int getNumParameters() override { return kNumOscParameters; }
    [[nodiscard]] std::string getParameterName(int index) override;
    [[nodiscard]] float getParameterDefaultValue(int index) override;
    /** Plain ranges of the shared parameters ("Level": -100 .. boost factor). */
    [[nodiscard]] std::pair<float, float> getParameterRange(int index) override;
    /** "Pan", "Pitch", "Tune", "Pitch Shift". */
    [[nodiscard]] bool isParameterBipolar(int index) override;
    /** "Level" from dB; others linear over the range. */
    [[nodiscard]] float normalizeParameterValue(int index, float plain) override;
    /** Snaps "Pitch" (and "Pitch Shift" with quantizePitch) to whole semitones and the key-
        tracking bounds to whole notes (quantizeKeyTrack); no snapping over an empty range. */
    void adjustParameterValue(int index, float& value) noexcept override;
    [[nodiscard]] std::string parameterValueToText(int index, float value) override;
    /** A state without "keyTrackValid" gets the full key-tracking range. */
    bool setState(const picojson::value& value) override;
    /** The module's preset state plus "keyTrackValid" true and "ncop" 8. */
    void getPresetState(picojson::value& out, bool skipSelf) override;
    [[nodiscard]] bool acceptsFeedbackPlugin() override { return true; }
    [[nodiscard]] std::uint8_t getDefaultProcessingLevel() override { return 0; }
    /** The base's upgrade, then "-" entries for shared parameters an older list lacks ("ncop"
        below 8) or the extra ones of a newer list dropped. */
    void upgradeParameterList(picojson::array& list, const picojson::value& state) override;
    [[nodiscard]] bool needsParameterListUpgrade(const picojson::value& list, const picojson::value& state) override;
    void setLayer(ILayerHost* newLayer) override;
    void setInstrument(IModuleHost* newHost) override;
    /** Two module options; false here (the sampler answers the first from its settings). */
    [[nodiscard]] virtual bool getSamplerOption() { return false; }
    [[nodiscard]] virtual bool getReservedOption() { return false; }

    [[nodiscard]] OscSettings& getOscSettings() noexcept { return *oscSettings; }
    [[nodiscard]] std::uint8_t getLastNote() const noexcept { return lastNote; }
    /** The next note glides from no note before it, as the first after start. */
    void forgetLastNote() noexcept { lastNote = kNoNote; }
    [[nodiscard]] IOscLayer* getOscLayer() const noexcept { return oscLayer; }

private:
    friend class OscVoice;
    std::unique_ptr<OscSettings> oscSettings;
    std::uint8_t lastNote = kNoNote;
    IOscLayer* oscLayer = nullptr;
    IOscInstrument* oscInstrument = nullptr;
};
} // namespace Znt

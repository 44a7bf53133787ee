#pragma once

#include "engine/instrument/ZntLayer.h"
#include "engine/modules/ZntOsc.h"

namespace Znt
{
/** A layer voice that holds the note's oscillator voices: told when the layer-wide pitch values
    of its global oscillator voice change, so that each oscillator voice recomputes its pitch
    (transpose and tune) or its pitch shift. Audio thread. */
class IGlobalPitchListener
{
public:
    virtual ~IGlobalPitchListener() = default;
    virtual void globalPitchChanged() noexcept = 0;
    virtual void globalPitchShiftChanged() noexcept = 0;
};

/** The layer's silent oscillator: its "Pitch", "Tune" and "Pitch Shift" transpose, fine-tune and
    pitch-shift every oscillator of the layer at once, per note, so modulators can drive them.

    Created and owned by the layer, kept out of the oscillator rack, not in the oscillator
    factory. Its uid is the layer's followed by ".oscGlobalParameters" and follows the layer's
    renames. Its ranges come from the layer settings ("globalTransposeRange",
    "globalPitchShiftRange"). */
class ZntLayer::LayerGlobalOscParameters : public ZntOsc
{
public:
    /** The uid suffix after the layer's uid. */
    static constexpr const char* kUidSuffix = ".oscGlobalParameters";

    /** id "@LayerGlobalOscParameters", name "GlobalOsc", flags 10, weight 0. */
    static const ZntPluginInfo& info() noexcept;

    /** The per-note voice: silent; it lasts while its key is held or sustained, and gives the
        note's oscillator voices the layer-wide offsets. */
    class LayerGlobalOscVoice : public ZntOsc::OscVoice, public IOscParentVoice
    {
    public:
        explicit LayerGlobalOscVoice(LayerGlobalOscParameters* owner);
        /** True while the key is held or held by the pedal; writes nothing. */
        bool render(float** inputs, float** outputs, int offset, int count) noexcept override;
        /** Only the note: no glide, pitch or gain. */
        void noteOn(std::uint8_t channel, std::uint8_t key, std::uint8_t velocity) noexcept override;
        /** "Pitch" and "Tune" make the note's oscillators recompute their pitch, "Pitch Shift"
            their shift. */
        void setParameter(int index, float value, float previousValue) noexcept override;
        void setNote(float) noexcept override {}

        /** Semitones: (2p - 1) × "globalTransposeRange" (snapped with "quantizeGlobalTranspose"). */
        [[nodiscard]] float getGlobalTranspose() const noexcept override;
        /** Semitones: p - 0.5 with "fineTuneRange50", else 2p - 1. */
        [[nodiscard]] float getGlobalTuneOffset() const noexcept override;
        /** Semitones: (2p - 1) × "globalPitchShiftRange" (snapped with "quantizeGlobalPitch"). */
        [[nodiscard]] float getGlobalPitchShiftOffset() const noexcept override;

    private:
        [[nodiscard]] float value(int index) const noexcept;
        LayerGlobalOscParameters* global;
    };

    /** host: the instrument (may be null); layer: the owner (not null). */
    LayerGlobalOscParameters(IModuleHost* host, ZntLayer* layer);

    /** The oscillator start, then follows the layer's uid (hub uidChanged). */
    void start() override;
    /** Ends its subscriptions, then the oscillator stop. */
    void stop() override;
    [[nodiscard]] const ZntPluginInfo& getPluginInfo() const noexcept override { return info(); }
    /** "Tune": whole cents of the layer-wide fine tune. */
    [[nodiscard]] std::string parameterValueToText(int index, float value) override;
    /** Reads the fine tune's text (cents) back; the others as the oscillator reads them. */
    [[nodiscard]] float textToParameterValue(int index, const std::string& text) override;
    [[nodiscard]] std::unique_ptr<Tolvane::IVoiceManager> createVoiceManager() override;
    /** Takes the transpose and pitch-shift ranges of the layer settings. */
    void takeRanges(const LayerSettings& settings) noexcept;

    [[nodiscard]] ZntLayer* getOwnerLayer() const noexcept { return owner; }

private:
    void onUidChanged(const std::string& oldUid, const std::string& newUid);
    ZntLayer* owner;
};
} // namespace Znt

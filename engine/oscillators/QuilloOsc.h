#pragma once

#include "engine/modules/ZntOsc.h"
#include "engine/modules/ZntPluginInfo.h"
#include "engine/oscillators/OscWaveformDisplay.h"
#include "engine/oscillators/QuilloKernels.h"
#include "kernel/SampleDataProvider.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Znt::Osc
{
/** "@QuilloOsc", shown as "Quillo Osc": four band-limited analog-style oscillator lanes per note
    (triangle, fat triangle, half triangle/saw, ramp, saw or pulse each), with level, transpose,
    fine tuning, pulse width and start phase per lane, mixed to mono and panned by the oscillator
    base. Parameters 11-34 are its own (Quillo::Parameter); it keeps no settings of its own.

    Threads: parameters and displays on the main thread; voices on the audio thread. */
class QuilloOsc : public ZntOsc, public Tolvane::ISampleDataProviderInterface
{
public:
    /** One note: the four lanes of a MiniClone bank, fed from the voice's values and pitch. The
        oscillator base's "Fadein" ramp scales the output while it runs, and lasts at least a
        quarter period of the lowest sounding lane: the lanes start at fixed phases (the default
        triangle at its trough), which would otherwise step the output at the first sample. The
        mix passes a 5 Hz DC blocker (the fat triangle is one-sided). Never ends by itself. Audio thread; nothing allocates. */
    class alignas(32) Voice : public ZntOsc::OscVoice
    {
    public:
        explicit Voice(QuilloOsc* owner) : OscVoice(owner), quillo(owner) {}

        /** Adds count samples to outputs[0] and [1] from offset. True until a fade-out ended it. */
        bool render(float** inputs, float** outputs, int offset, int count) noexcept override;
        /** Shapes select waves, transpose and fine set the lane ratios (and mark the pitch),
            pulse widths set the edges; levels and phases are read by render. */
        void setParameter(int index, float value, float previousValue) noexcept override;
        /** Lanes to their fresh state (triangles at phase 0), then the base start. */
        void startVoice() noexcept override;
        /** The base's note-on; the first render then lengthens the fade-in where needed. */
        void noteOn(std::uint8_t channel, std::uint8_t key, std::uint8_t velocity) noexcept override;
        void sampleRateChanged(float sampleRate) noexcept override;
        /** The key-tracked note: every lane's increment. */
        void setNote(float note) noexcept override;
        /** A voice whose full render in this epoch found its way steady renders the held spans
            into its own buffer (mono, DC blocker included), with the gains of that render. The
            first voice of a group adds the source, which renders the up to three voices that
            plan next beside it (Quillo::HeldSpan); a lone voice renders alone. A voice fading in
            adds a second source that makes its pair from the mono samples as render does (the
            ramp scales them sample by sample), and answers the pair. */
        bool planHeldSpan(HeldSpanSources& sources, std::uint64_t epoch, HeldSpanOutput& out) noexcept override;

        /** The lanes; their bank's last waves settled first. */
        [[nodiscard]] const Quillo::VoiceLanes& getLanes() noexcept
        {
            lanes.settleLastWaves();
            return lanes;
        }

        /** Longest held span, in frames, the voice's buffer takes. */
        static constexpr int kHeldFrames = 512;

    private:
        [[nodiscard]] float valueOf(int index) noexcept { return index < getNumValues() ? getModulatedValue(index) : 0.0f; }
        /** The lane mix through the DC blocker, faded in while the fade-in runs, added with the
            gains: of values, or (Held) the next samples with the values of the last render. */
        template <bool Held>
        void renderBlocked(const Quillo::BlockValues* values, float* left, float* right, float gainLeft, float gainRight,
                           int count) noexcept;
        /** Adds the chunk's mono samples to left and right with the gains, through the fade-in
            ramp while it runs. */
        void addChunk(const float* mono, float* left, float* right, float gainLeft, float gainRight, int count) noexcept
        {
            if (rampsOutput())
                addWithFadeIn(mono, left, right, gainLeft, gainRight, count);
            else
                for (int i = 0; i < count; ++i)
                {
                    left[i] += gainLeft * mono[i];
                    right[i] += gainRight * mono[i];
                }
        }
        /** The held-span source of a voice fading in (context: the voice): its pair, cleared,
            from the mono samples its group's source rendered, as render adds them. */
        static void fadeHeldSpan(void* voice, int count) noexcept;
        /** Makes the fade-in at least a quarter period of the lowest lane with a level (at most
            20 ms): the first sample then moves no further than the lane's steepest steady step. */
        void lengthenOnsetFade(const Quillo::BlockValues& values) noexcept;

        QuilloOsc* quillo;
        Quillo::VoiceLanes lanes;
        Quillo::DcBlocker dcBlocker;
        bool onsetPending = false;
        /** The epoch of the last full render when its phase values let the lanes hold (see
            ILayerHost::getRenderEpoch), and the gains it found. */
        std::uint64_t heldEpoch = 0;
        float heldGains[2] = {0.0f, 0.0f};
        /** The work of the held-span source this voice added: this voice, and the voices that
            planned next beside it. */
        Quillo::HeldSpan heldSpan;
        alignas(32) float heldMono[kHeldFrames] = {};
        alignas(32) float heldPair[2][kHeldFrames] = {}; ///< the pair of a held span fading in
    };

    /** The display waveform of one lane: the lane's wave (without its level) from the module's
        shapes, pulse widths and phases. Holds a plain pointer to its module and must not outlive
        it. Main thread. */
    class WaveformProvider : public ComputedWaveform<WaveformProvider, QuilloOsc>
    {
    public:
        WaveformProvider(QuilloOsc& module, int lane, int numPoints, int numCycles);

    private:
        friend ComputedWaveform;
        void computePoints();

        int lane;
    };

    /** "@QuilloOsc", "Quillo Osc", flags 10, weight 0.25. */
    static const ZntPluginInfo info;

    QuilloOsc(IModuleHost* host, const std::string& uid);
    ~QuilloOsc() override;

    /** Enters "@QuilloOsc" in the oscillator factory (once; later calls do nothing). */
    static void registerType();

    [[nodiscard]] const ZntPluginInfo& getPluginInfo() const noexcept override { return info; }
    [[nodiscard]] int getNumParameters() override { return Quillo::Parameter::numParameters; }
    [[nodiscard]] std::string getParameterName(int index) override;
    [[nodiscard]] float getParameterDefaultValue(int index) override;
    /** The base's for 0-10; true for transpose and fine (19-26). */
    [[nodiscard]] bool isParameterBipolar(int index) override;
    /** Shape names, transpose semitones and fine cents; the default text for the rest. */
    [[nodiscard]] std::string parameterValueToText(int index, float value) override;
    /** The base's, then a display-version step for shapes, pulse widths and phases. */
    void setParameterValue(int index, float value) noexcept override;
    [[nodiscard]] std::unique_ptr<Tolvane::IVoiceManager> createVoiceManager() override;

    /** A display of lane oscIndex (0-3), computed at once; null for another lane or
        numPoints <= 0. The caller owns it. */
    [[nodiscard]] std::unique_ptr<WaveformProvider> makeWaveformProvider(int oscIndex, int numPoints, int numCycles);
    /** The display of the same waveform (makeWaveformProvider behind the display interface):
        reads outside its points answer 0; a new revision recomputes it. Null as above. */
    [[nodiscard]] std::unique_ptr<Tolvane::SampleProvider> getWaveformProvider(int oscIndex, int numPoints, int numCycles) override;
    [[nodiscard]] std::string getWaveformProviderName(int index) { return getName(); }
    [[nodiscard]] std::string getWaveformName(int index) override { return getWaveformProviderName(index); }
    [[nodiscard]] int getNumWaveformProviders() const noexcept { return Quillo::numWaveformProviders; }
    [[nodiscard]] std::int32_t getNumWaveforms() override { return getNumWaveformProviders(); }
    [[nodiscard]] std::int32_t getDisplayVersion() const noexcept { return getDataVersion(); }

private:
    /** The held-span source of the plan being built that has room for more voices: the
        plan's sources and serial, and the voice that added it (audio thread). */
    struct OpenHeldGroup
    {
        const HeldSpanSources* sources = nullptr;
        std::uint64_t serial = 0;
        Voice* voice = nullptr;
    };
    OpenHeldGroup openHeldGroup;
};
} // namespace Znt::Osc

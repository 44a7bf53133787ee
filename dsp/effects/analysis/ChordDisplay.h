#pragma once

#include "dsp/blocks/analysis/Chromagram.h"
#include "dsp/blocks/filters/HalfBandPair.h"
#include "dsp/effects/frame/EffectFrame.h"

#include <atomic>
#include <memory>

namespace Olvex::J5M
{
/** An analysis node that passes its input and names the chord being played: the mono mix is
    decimated to about 8 kHz, windowed 2048-point spectra half a window apart are folded into a
    12-class chromagram, and the strongest triad becomes a text line (twelve digits, then the
    root, "m" for minor). process stores the line; idle prints it on the main thread through
    J5Debug::print, so the audio thread never prints. */
class ChordDisplay : public EffectFrame
{
public:
    static constexpr std::int32_t windowSize = 2048;
    static constexpr std::int32_t lastBin = 819;
    static constexpr std::size_t textCapacity = 32;

    ChordDisplay(xvDSP_Parent* parent, xvStreamInfo* info);

    bool setStreamInfo(xvStreamInfo* info) override;
    /** Main thread: prints the newest chord line once. */
    void idle() override;

    /** Decimation factor d = (int)(fs / 8000 + 0.5). */
    [[nodiscard]] std::int32_t getDecimation() const noexcept { return decimation; }
    /** fs / d in Hz. */
    [[nodiscard]] float getDecimatedRate() const noexcept { return decimatedRate; }
    /** The first chromagram bin: (int)(143360 / fd + 0.5). */
    [[nodiscard]] std::int32_t getFirstBin() const noexcept;
    /** Analyses reported so far. */
    [[nodiscard]] std::int32_t getReportCount() const noexcept { return reports.load(std::memory_order_acquire); }
    /** Copies the newest line into out (capacity bytes, terminated); false while there is none. */
    bool copyLatest(char* out, std::size_t capacity) const noexcept;

protected:
    void parameterChanged(std::int64_t, float) noexcept override {}
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;

private:
    struct AnalysisBuffer
    {
        std::unique_ptr<float[]> data; ///< windowSize complex points, interleaved
        std::int32_t position = 0;
        float peak = 0.0f;
    };

    void analyse(AnalysisBuffer& buffer) noexcept;

    std::int32_t decimation = 6;
    std::int32_t countdown = 6;
    float decimatedRate = 8000.0f;
    HalfBandPair lowPass;
    std::unique_ptr<float[]> window;
    std::unique_ptr<float[]> magnitudes;
    AnalysisBuffer buffers[2];
    Chromagram chromagram{12};

    // The newest line, written by process and read by idle: a sequence that is odd while the
    // text changes, around characters that are each atomic.
    std::atomic<char> text[textCapacity] = {};
    std::atomic<std::uint32_t> sequence{0};
    std::atomic<std::int32_t> reports{0};
    std::uint32_t printedSequence = 0;
};
} // namespace Olvex::J5M

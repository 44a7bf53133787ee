#pragma once

#include "dsp/blocks/content/Sample.h"

#include <cstdint>
#include <memory>

namespace Olvex::J5M
{
/** The pitch track of a sample (metadata tag "PitA"): one (period, confidence) entry per hop of
    256 frames, analysed from the frames or rebuilt from a stored payload. Period in frames at the
    sample's rate; confidence 0..1, negated where the next entry jumps by more than 25 % (readers
    do not interpolate across it). Lookups are constant-time and safe on the audio thread. */
class PitchAnalysis final : public Sample::Metadata
{
public:
    struct Entry
    {
        float period = 0.0f;
        float confidence = 0.0f;
    };

    static constexpr int hop = 256;

    /** From a stored payload of exactly 8 x (frames / 256 + 2) bytes; any other size gives an
        invalid object. swapBytes swaps every 32-bit word after the copy. */
    PitchAnalysis(const void* payload, std::int32_t size, bool swapBytes, Metadata* next, std::int32_t frames);
    /** Analyses count mono samples at sampleRate (Hz): autocorrelation at full rate up to
        15000 Hz, decimation and the pitch detector above. Always valid. Offline work. */
    PitchAnalysis(const float* samples, std::int32_t count, Metadata* next, float sampleRate);
    ~PitchAnalysis() override = default;

    [[nodiscard]] bool isValid() const noexcept { return entries != nullptr; }
    /** The entry array: tag "PitA", size 8 x (lastIndex + 1). */
    const void* getPayload(std::int32_t* tagOut, std::int32_t* sizeOut) const override;

    /** Period at a frame position, interpolated toward the next entry unless this one is marked. */
    [[nodiscard]] float periodAt(double position) const noexcept;
    /** |confidence| of the entry holding the frame position. */
    [[nodiscard]] float confidenceAt(double position) const noexcept;

    [[nodiscard]] std::int32_t getLastIndex() const noexcept { return lastIndex; }
    [[nodiscard]] const Entry* getEntries() const noexcept { return entries.get(); }

    /** Decimation factor of the analysis above 15000 Hz: trunc(rate / 7200). */
    [[nodiscard]] static int decimationFor(float sampleRate) noexcept;
    /** Lags searched at full rate (up to 15000 Hz): trunc(rate / 1100) up to trunc(rate / 70) - 1. */
    static void fullRateLags(float sampleRate, int* minLag, int* lastLag) noexcept;

private:
    void analyseFullRate(const float* s, std::int32_t count, float rate);
    void analyseDecimated(const float* s, std::int32_t count, float rate);
    /** Entries from filled up to lastIndex repeat the one before. */
    void fillFrom(std::int32_t filled) noexcept;

    std::unique_ptr<Entry[]> entries;
    std::int32_t lastIndex = -1;
};
} // namespace Olvex::J5M

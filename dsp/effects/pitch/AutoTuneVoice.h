#pragma once

#include <cstdint>
#include <memory>

namespace Olvex::J5M
{
/** The owner of an AutoTuneVoice: asked once per analysis for the frequency to produce. */
class AutoTuneVoiceUser
{
public:
    virtual ~AutoTuneVoiceUser() = default;
    /** locked: frequencyHz is the detected frequency and the answer the one to produce; not
        locked: frequencyHz is -1 and the answer is ignored. periodMs is the analysed period. */
    virtual float correctPitch(int voiceId, bool locked, float frequencyHz, float periodMs) = 0;
};

/** A monophonic pitch-correcting resynthesis voice. The owner writes the conditioned input into
    a full-rate ring and a 4:1 decimated ring (both at a descending index) and calls
    processSample once per sample. About once per pitch period the voice finds the period by an
    average-magnitude-difference search on the decimated ring (refined at full rate), asks its
    user for the frequency to produce, copies one period into a grain and loops it at the needed
    rate; two grain players alternate with a crossfade. Allocates only in prepare(true). */
class AutoTuneVoice
{
public:
    /** Lowest low frequency of a range: the score array then covers every searched lag. */
    static constexpr float lowestFrequency = 13.75f;
    /** The smallest lag searched, in decimated samples: a high frequency up to fs / 32. */
    static constexpr float smallestLag = 8.0f;

    AutoTuneVoice() = default;
    AutoTuneVoice(const AutoTuneVoice&) = delete;
    AutoTuneVoice& operator=(const AutoTuneVoice&) = delete;

    /** full: sizes the grain players and the score array for sampleRate (allocates); otherwise
        clears the sound keeping the sizes. modulationPeriodSeconds > 0 runs the modulation ramp. */
    void prepare(bool full, float sampleRate, float modulationPeriodSeconds);
    void attach(int voiceId, AutoTuneVoiceUser* user, const float* inputRing, const float* decimatedRing, int inputSize, int decimatedSize) noexcept;
    /** Thresholds 0 Unworried .. 4 Blind; any other index changes nothing. */
    void setDetection(int index) noexcept;
    /** The detection range in Hz. The high frequency is limited to fs / 32 (the smallest lag the
        search can index) and the low one to at least 13.75 Hz and below the high one. */
    void setRange(float lowHz, float highHz) noexcept;
    /** The search bounds back to the whole lag range. */
    void resetSearchBounds() noexcept;
    void setFormantPreserve(bool on) noexcept { formantPreserve = on; }
    void setFormantShift(float factor) noexcept { formantFactor = factor; }
    void setRefine(bool on) noexcept { refine = on; }
    void setDelayModulation(float depth) noexcept { delayModulation = depth; }
    void setPitchModulation(float amount) noexcept { pitchModulation = amount * 0.04f; }

    /** One output sample; the indices are those of the newest entries of the two rings. */
    float processSample(int inputWriteIndex, int decimatedWriteIndex) noexcept;

    [[nodiscard]] bool isLocked() const noexcept { return lockCounter == lockTarget; }
    [[nodiscard]] int getLockCounter() const noexcept { return lockCounter; }
    [[nodiscard]] float getThreshold1() const noexcept { return threshold1; }
    [[nodiscard]] float getThreshold2() const noexcept { return threshold2; }
    [[nodiscard]] float getMinimumLag() const noexcept { return minimumLag; }
    [[nodiscard]] float getMaximumLag() const noexcept { return maximumLag; }
    [[nodiscard]] int getAnalysisCount() const noexcept { return analyses; }
    /** Ratio of the sounding grain player. */
    [[nodiscard]] float getCurrentRatio() const noexcept { return players[current].ratio; }
    [[nodiscard]] int getCrossfadeLength() const noexcept { return crossfadeLength; }

private:
    struct Player
    {
        std::unique_ptr<float[]> buffer;
        std::int32_t bufferSize = 0;
        std::int32_t length = 0; ///< loop length; 0 = silent
        float position = 0.0f;
        float ratio = 1.0f, rate = 1.0f;
        float grainFrequency = 0.0f;
        bool locked = false;
        std::int32_t seam = 0;
        bool wrapped = false;

        float next() noexcept;
        void clear() noexcept;
    };
    struct Detection
    {
        int lag;
        float confidence;
    };

    void analyse() noexcept;
    [[nodiscard]] Detection detect(int hint) noexcept;
    [[nodiscard]] float score(int lag, int hint) const noexcept;
    /** Refined period (or -1) and its refinement factor. */
    [[nodiscard]] int refinePeriod(int period, float& factor) const noexcept;
    [[nodiscard]] float formantRate(float r) const noexcept;
    void clampSearchBounds() noexcept;

    float fs = 44100.0f;
    Player players[2];
    int current = 0, previous = 1;
    float crossfadePosition = 1.0f, crossfadeStep = 0.0f;
    int crossfadeLength = 1;
    int hopCountdown = 0, hop = 0;
    float refinement = 1.0f;
    std::unique_ptr<float[]> scores;
    std::unique_ptr<bool[]> peaks;
    int scoreCount = 0;
    int lockCounter = 0, lockTarget = 10;
    float threshold1 = 0.7f, threshold2 = 1.1f;
    int stepThreshold[5] = {}; ///< 100, 75, 50, 25 and 15 at 48 kHz
    int margin = 0;
    float baseDelay = 0.0f, targetDelay = 0.0f, delay = 0.0f, delayScale = 0.0f;
    float maximumLag = 0.0f, minimumLag = 0.0f, low = 0.0f, high = 0.0f;
    bool formantPreserve = false, refine = true;
    float formantFactor = 1.0f, seamFraction = 0.5f;
    float modulationPhase = 0.0f, modulationStep = 0.0f;
    float delayModulation = 0.0f, pitchModulation = 0.0f;
    int analyses = 0;

    int voiceId = 0;
    AutoTuneVoiceUser* user = nullptr;
    const float* input = nullptr;
    const float* decimated = nullptr;
    int inputSize = 0, decimatedSize = 0;
    int inputWrite = 0, decimatedWrite = 0;
};
} // namespace Olvex::J5M

#pragma once

#include "dsp/core/J5Effect.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>

namespace Olvex::J5M
{
/** The row of an effect's parameter table (the core's xvParameterInfo). */
using ParameterRow = xvParameterInfo;

/** The frame every library effect of this folder sits on, over the core's effect base.

    What it adds to J5Effect:
    - setParameter checks what hosts, presets and scripts send: an index outside the table or a
      non-finite value is ignored (nothing stored, nobody told), a value outside 0..1 is limited
      to it; only then is the value stored and handed to parameterChanged.
    - process guards null buffers and splits a call longer than the prepared block size (or
      4096 frames) into chunks, each rendered as a block by renderBlock, so work buffers sized
      for the block are never overrun.
    - the tempo of the stream information through one accessor that never answers 0, a
      negative or a non-finite value. */
class EffectFrame : public J5Effect
{
public:
    /** Longest chunk renderBlock is ever given. */
    static constexpr std::int64_t maxChunkFrames = 4096;
    /** The tempo used when the stream information has none that is usable. */
    static constexpr double defaultTempo = 120.0;

    EffectFrame(xvDSP_Parent* parent, xvStreamInfo* info) noexcept;

    /** Calls J5Effect::setStreamInfo and keeps the prepared block size. Effects call it first. */
    bool setStreamInfo(xvStreamInfo* info) override;
    void setParameter(std::int64_t index, float normalised) noexcept override;
    void process(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;

    /** bpm limited to 1..999; 120 when it is not finite or not above 0. */
    [[nodiscard]] static double sanitiseTempo(double bpm) noexcept;
    /** The stream information's tempo through sanitiseTempo (120 without a record). */
    [[nodiscard]] double tempo() const noexcept;
    /** 60 x sample rate / tempo(): finite and above 0 once the rate is. */
    [[nodiscard]] double samplesPerBeat() const noexcept;
    /** The song position, in beats, at the first frame renderBlock is given: the record's
        position (that of the call's first frame) moved on by the frames of this call already
        rendered when process splits a long call into chunks; 0 without a record. */
    [[nodiscard]] double chunkSongPosition() const noexcept
    {
        return streamInfo ? streamInfo->songPosition + static_cast<double>(callFramesDone) * streamInfo->beatsPerSample : 0.0;
    }

    /** Frames of one chunk: the prepared block size, at most maxChunkFrames, at least 1. */
    [[nodiscard]] std::int64_t chunkLimit() const noexcept { return chunkFrames; }

    /** Pass-through detection on (the default) or off. Off renders every block in full (also
        past an effect's own cheap path for such settings), as a reference to compare against. */
    void setPassThroughDetection(bool on) noexcept
    {
        detectPassThrough = on;
        passThroughDirty = true;
    }
    /** True while blocks are copied from input to output instead of rendered. */
    [[nodiscard]] bool isPassingThrough() const noexcept { return passing; }

protected:
    /** Recomputes what index drives; the value is already checked and stored. */
    virtual void parameterChanged(std::int64_t index, float normalised) noexcept = 0;
    /** One block of at most chunkLimit() frames. */
    virtual void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept = 0;
    /** True when the current settings make the left and right output equal the input whatever
        the effect holds (a depth or mix at zero). Asked after parameter changes and while the
        effect renders, once per block, never per sample. Once it holds and the output has
        matched the input for passThroughSettleFrames() in a row, blocks are copied from input
        to output (the silence tail still applies) until it no longer holds. */
    [[nodiscard]] virtual bool passesInputUnchanged() const noexcept { return false; }
    /** Frames the output must match the input before copying starts: longer than any quiet gap
        in a tail that can still sound at these settings. The tail length by default. */
    [[nodiscard]] virtual std::int64_t passThroughSettleFrames() const noexcept { return tailLength; }
    /** Called when rendering resumes after copying, before the first rendered block: the
        effect may drop history that went stale meanwhile. The frame crossfades from the input
        to the rendered output over resumeFadeSeconds. */
    virtual void resumeFromPassThrough() noexcept {}
    /** True when passThroughChunk keeps everything the rendered output reads as rendering would
        have left it, so rendering resumes where the full path would be, without the crossfade. */
    [[nodiscard]] virtual bool resumesExactly() const noexcept { return false; }
    /** Called for each copied chunk with its input: an effect whose resumed output reads recent
        input (a modulated delay line) keeps writing it here; only such cheap writes belong here. */
    virtual void passThroughChunk(float* const* in, std::int64_t frames, std::int64_t offset) noexcept {}
    static constexpr float resumeFadeSeconds = 0.01f;
    /** Output channels zeroed when a split call renders some chunks and skips others. */
    [[nodiscard]] virtual int outputChannels() const noexcept { return 2; }

    /** Past the silence tail with a change still running (pending, a member renderBlock keeps),
        a call of several frames renders one frame at a time, as calls of one frame do, while the
        change runs, and skips the rest: the frames rendered in the pause, and so what the next
        sound starts from, follow the frames, not the calls. Frames flagged silent and those
        skipped are written as zeros, and the call is flagged silent unless one frame was not.
        True when it did so. */
    bool renderPendingPastTail(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset, const bool& pending) noexcept
    {
        if (frames <= 1 || !flags || !(*flags & xvProcessFlags::inputSilent) || silenceCountdown > 0 || !pending)
            return false;
        bool sounding = false;
        std::int64_t i = 0;
        for (; i < frames && pending; ++i)
        {
            std::uint64_t one = *flags & ~xvProcessFlags::outputSilent;
            renderBlock(in, out, 1, &one, offset + i);
            if (!(one & xvProcessFlags::outputSilent))
                sounding = true;
            else
                for (int c = 0; c < outputChannels(); ++c)
                    out[c][offset + i] = 0.0f;
        }
        for (int c = 0; c < outputChannels(); ++c)
            std::fill(out[c] + offset + i, out[c] + offset + frames, 0.0f);
        *flags = sounding ? *flags & ~xvProcessFlags::outputSilent : *flags | xvProcessFlags::outputSilent;
        return true;
    }

    /** The end-of-block step of effects whose tail follows their output: after a block whose
        input was flagged silent, any output sample above 1e-6 starts the tail again from that
        sample (the last such), so the effect keeps running while its tail still sounds and the
        tail ends on the same frame whatever the calls. */
    void restartTailIfSounding(std::uint64_t startFlags, float** out, std::int64_t frames, std::int64_t offset) noexcept
    {
        if (!(startFlags & xvProcessFlags::inputSilent))
            return;
        for (std::int64_t i = frames - 1; i >= 0; --i)
            if (std::fabs(out[0][offset + i]) > silenceLevel || std::fabs(out[1][offset + i]) > silenceLevel)
            {
                silenceCountdown = tailLength - (frames - 1 - i);
                return;
            }
    }
    /** The level restartTailIfSounding counts as sounding (that of isSilent). */
    static constexpr float silenceLevel = 1e-6f;
    /** False while detection is off: an effect's own cheap path for such settings then stays
        off too, so the full path can be compared with it. */
    [[nodiscard]] bool passThroughDetection() const noexcept { return detectPassThrough; }
    /** Tells the observer that the row of index changed its value type (kind 3). */
    void notifyRowChanged(std::int64_t index) noexcept;

    /** Calls the virtual setParameter for every index with its stored value, in order. */
    void reapplyParameters(std::int64_t first = 0) noexcept;
    [[nodiscard]] float value(std::int64_t index) const noexcept { return values[static_cast<std::size_t>(index)]; }

private:
    /** One chunk: copied while passing through, else rendered, with the input kept while the
        output is compared with it or crossfaded from it. */
    void renderChunk(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept;

    /** Largest difference between output and input that still counts as the input. */
    static constexpr float passThroughTolerance = 1e-6f;

    std::int64_t chunkFrames = maxChunkFrames;
    std::int64_t callFramesDone = 0;  ///< frames of the current call rendered before this chunk
    std::unique_ptr<float[]> dryCopy; ///< left and right input of one chunk, chunkFrames each
    std::int64_t dryCapacity = 0;     ///< frames per channel of dryCopy
    std::int64_t matchedFrames = 0;   ///< frames in a row whose output matched the input
    std::int64_t fadeLength = 0;      ///< frames of the crossfade on resuming
    std::int64_t fadePosition = 0;    ///< frames of that crossfade done
    bool detectPassThrough = true;
    bool passThroughDirty = true;     ///< a parameter or the preparation changed since the last ask
    bool identitySettings = false;    ///< passesInputUnchanged() at the last ask
    bool passing = false;
};

// Shared utilities ----

/** How near its target a glide lands on it: the distance at which the shared smoothing of
    32 / fs (J5Effect) makes a step of 1e-6 at 44.1 kHz. A fixed distance, so the landing jump
    is the same at every rate (a step threshold let it grow with the rate: 4.35 times as large
    at 192 kHz). */
inline constexpr float glideLandingDistance = 1e-6f * 44100.0f / 32.0f;

/** The per-frame step of a value glided once per block: (target - current) x smoothing step.
    Within glideLandingDistance of the target current snaps to it and the answer is 0. Where
    the step would no longer move current (a value large against its last place, such as a
    delay of hundreds of samples) it is one place toward the target instead, so the glide goes
    on landing without a jump. */
inline float glideStep(float& current, float target, float smoothing) noexcept
{
    const float distance = target - current;
    if (std::fabs(distance) < glideLandingDistance || smoothing <= 0.0f)
    {
        current = target;
        return 0.0f;
    }
    const float step = distance * smoothing;
    if (current + step == current)
        return std::nextafter(current, target) - current;
    return step;
}

/** A value glided toward a target by a one-pole step per frame: each advance() moves it by
    (target - current) x smoothing step, and glideStep lands it on the target. begin() at the
    start of each block hands it the block's target; a target and step
    unchanged since the last begin() leave the glide as it runs, so its frames follow the frames
    since the target changed, never the host's blocks. step is the move of the next advance()
    (0 once settled). */
struct BlockGlide
{
    float current = 0.0f;
    float step = 0.0f;
    float goal = 0.0f;
    float rate = 0.0f; ///< the smoothing step per frame

    void begin(float target, float smoothingStep) noexcept
    {
        if (target == goal && smoothingStep == rate && (step != 0.0f || current == goal))
            return;
        goal = target;
        rate = smoothingStep;
        aim();
    }
    float advance() noexcept
    {
        if (step != 0.0f)
        {
            current += step;
            aim();
        }
        return current;
    }
    void snap(float target) noexcept
    {
        current = goal = target;
        step = 0.0f;
    }

private:
    void aim() noexcept
    {
        step = glideStep(current, goal, rate);
    }
};

/** A BlockGlide toward a target it keeps in a member the owner sets: begin() takes the
    smoothing step at the start of each block, advance() moves the value once per frame. */
struct TargetGlide
{
    float target = 0.0f, current = 0.0f, step = 0.0f;

    void begin(float smoothing) noexcept
    {
        if (target == aimedAt && smoothing == rate && (step != 0.0f || current == target))
            return;
        aimedAt = target;
        rate = smoothing;
        aim();
    }
    float advance() noexcept
    {
        if (step != 0.0f)
        {
            current += step;
            aim();
        }
        return current;
    }
    void snap() noexcept
    {
        current = aimedAt = target;
        step = 0.0f;
    }

private:
    void aim() noexcept
    {
        step = glideStep(current, target, rate);
    }
    float aimedAt = 0.0f; ///< the target at the last begin()
    float rate = 0.0f;
};

/** One frame of a value glided per frame: current moves by glideStep(current, target,
    smoothing), so its course follows the frames, whatever calls they come in. */
inline void glideFrame(float& current, float target, float smoothing) noexcept { current += glideStep(current, target, smoothing); }

/** The make-up boost of a compressor whose level detector starts empty. After preparation, or
    after lasting silence, the averaging detector needs about a millisecond to reach the input's
    level; a make-up of +20 dB applied meanwhile would sound as a spike at the first note. So a
    boost fades in per frame over onsetSeconds, whatever the block size; a cut applies at once. */
struct MakeUpOnset
{
    static constexpr float onsetSeconds = 0.01f;
    float position = 1.0f;
    float step = 1.0f;

    void restart(float sampleRate) noexcept
    {
        position = 0.0f;
        step = sampleRate > 0.0f ? 1.0f / (onsetSeconds * sampleRate) : 1.0f;
    }
    /** The make-up to apply this frame. */
    float apply(float makeUp) noexcept
    {
        if (position < 1.0f)
            position = std::min(1.0f, position + step);
        return std::min(makeUp, 1.0f + (makeUp - 1.0f) * position);
    }
};

/** 1 + max(-100, 20 log10 level) / 100: 0 at -100 dB or silence, 1 at 0 dBFS. */
[[nodiscard]] float levelMeterValue(float level) noexcept;
/** 20 log10(gain) / 100 limited to -1..1 (0 for no reduction; non-positive gains read -1). */
[[nodiscard]] float gainMeterValue(float gain) noexcept;

/** A peak meter the audio thread raises once per block and the user-interface side reads; each
    read answers the level-meter value of the held peak and halves it. The read and the halving
    are two relaxed operations: a peak written in between may be lost, which only changes the
    meter's decay. */
struct PeakMeter
{
    std::atomic<float> peak{0.0f};

    void raise(float blockPeak) noexcept
    {
        if (blockPeak > peak.load(std::memory_order_relaxed))
            peak.store(blockPeak, std::memory_order_relaxed);
    }
    void clear() noexcept { peak.store(0.0f, std::memory_order_relaxed); }
    /** The level-meter value; the peak halves. */
    [[nodiscard]] float read() noexcept
    {
        const float p = peak.load(std::memory_order_relaxed);
        peak.store(p * 0.5f, std::memory_order_relaxed);
        return levelMeterValue(p);
    }
};

/** The four peak meters of a stereo effect, input and output, left and right, and the keys that
    read them: "imtl", "imtr", "omtl", "omtr". */
struct StereoPeakMeters
{
    PeakMeter inputL, inputR, outputL, outputR;

    void raise(float inL, float inR, float outL, float outR) noexcept
    {
        inputL.raise(inL);
        inputR.raise(inR);
        outputL.raise(outL);
        outputR.raise(outR);
    }
    void clear() noexcept
    {
        inputL.clear();
        inputR.clear();
        outputL.clear();
        outputR.clear();
    }
    /** The level-meter value of the meter key names (that peak halves); false for any other key. */
    bool read(std::int32_t key, float& value) noexcept;
};

/** The highest mean squares of a compressor's input and output since the last read, which the
    audio thread raises once per block: keys "iRMt" and "RMmt" answer the level-meter value of
    the square root and clear it. */
struct RmsPeakMeters
{
    std::atomic<float> input{0.0f}, output{0.0f};

    void clear() noexcept
    {
        input.store(0.0f, std::memory_order_relaxed);
        output.store(0.0f, std::memory_order_relaxed);
    }
    /** The meter value of key (see above); false for any other key. */
    bool read(std::int32_t key, float& value) noexcept;
};

/** A gain meter: the gain farthest from 1 since the last read; each read moves it halfway back
    to 1. */
struct GainMeter
{
    std::atomic<float> hold{1.0f};

    void reset() noexcept { hold.store(1.0f, std::memory_order_relaxed); }
    void set(float gain) noexcept { hold.store(gain, std::memory_order_relaxed); }
    [[nodiscard]] float get() const noexcept { return hold.load(std::memory_order_relaxed); }
    /** Keeps the smaller of the held gain and blockMin. */
    void lower(float blockMin) noexcept
    {
        if (blockMin < hold.load(std::memory_order_relaxed))
            hold.store(blockMin, std::memory_order_relaxed);
    }
    /** gainMeterValue of min(1, hold) when capAtOne, else of hold; then hold moves halfway to 1. */
    [[nodiscard]] float read(bool capAtOne = true) noexcept
    {
        const float h = hold.load(std::memory_order_relaxed);
        hold.store((h - 1.0f) * 0.5f + 1.0f, std::memory_order_relaxed);
        return gainMeterValue(capAtOne && h > 1.0f ? 1.0f : h);
    }
};

/** A mono mean-square window over a ring (0.7 s in the meters that use it): a running sum of
    squares, O(1) per sample. The buffer is sized outside the audio path. */
struct RmsWindow
{
    std::unique_ptr<float[]> ring;
    std::int32_t length = 0;
    std::int32_t index = 0;
    float sum = 0.0f;

    /** Allocates only when the length changes; always clears. */
    void resize(std::int32_t newLength);
    void clear() noexcept;
    /** Adds m and answers the mean square of the window. */
    float push(float m) noexcept
    {
        if (length <= 0)
            return 0.0f;
        const float old = ring[static_cast<std::size_t>(index)];
        sum += m * m - old * old;
        ring[static_cast<std::size_t>(index)] = m;
        if (++index >= length)
            index = 0;
        return sum / static_cast<float>(length);
    }
};

/** sqrt(x) as 1 / (fast inverse square root with one Newton step); 0 when that is not positive. */
[[nodiscard]] float meterSquareRoot(float x) noexcept;

/** A ring written with a downward index, with guard cells after the end that copy its first
    cells, so an interpolating read just past the end needs no wrap. */
struct GuardedRing
{
    std::unique_ptr<float[]> data;
    std::int32_t length = 0; ///< cells in the ring proper
    std::int32_t guard = 0;  ///< copies of cells 0 .. guard - 1 after the end
    std::int32_t write = 0;  ///< the cell written last

    /** Allocates only when length + guard changes; always clears. */
    void resize(std::int32_t newLength, std::int32_t guardCells);
    void clear() noexcept;
    /** Moves the write index down one cell (wrapping) and writes x; refreshes the guard. */
    void push(float x) noexcept
    {
        if (length <= 0)
            return;
        if (--write < 0)
            write = length - 1;
        data[static_cast<std::size_t>(write)] = x;
        if (write < guard)
            data[static_cast<std::size_t>(length + write)] = x;
    }
    /** Linear read q samples behind the newest cell (0 <= q < length - 1). */
    [[nodiscard]] float read(float q) const noexcept
    {
        std::int32_t i = write + static_cast<std::int32_t>(q);
        if (i >= length)
            i -= length;
        const float f = q - static_cast<float>(static_cast<std::int32_t>(q));
        const float a = data[static_cast<std::size_t>(i)];
        return a + (data[static_cast<std::size_t>(i) + 1] - a) * f;
    }
    /** Two linear taps half a sample apart, summed: read(q) + read(q + 0.5) (needs guard >= 2). */
    [[nodiscard]] float readHalfPair(float q) const noexcept
    {
        std::int32_t i = write + static_cast<std::int32_t>(q);
        if (i >= length)
            i -= length;
        const float f = q - static_cast<float>(static_cast<std::int32_t>(q));
        const auto at = [this](std::int32_t k) { return data[static_cast<std::size_t>(k)]; };
        const float a = at(i) + (at(i + 1) - at(i)) * f;
        float f2 = f + 0.5f;
        std::int32_t j = i;
        if (f2 > 1.0f)
        {
            f2 -= 1.0f;
            j = i + 1;
        }
        const float b = at(j) + (at(j + 1) - at(j)) * f2;
        return a + b;
    }
};

// Tempo-synced rates and divisions ----

/** The 16-item LFO sync list "8/4|6/4|5/4|4/4|3/4|1T|2|4D|2T|4|8D|4T|8|16D|8T|16". */
extern const xvParameterTypeString syncListType;
/** LFO cycles per beat of each item of syncListType. */
extern const float syncCyclesPerBeat[16];

/** A list of "Time x" items and the beats behind each. */
struct TimeDivisionList
{
    const xvParameterTypeString& type;
    const float* beats;
    int count;
};
/** The "Time 1/32 .." division lists T12, T11, T9, T8a, T8b, T5 and T7. */
extern const TimeDivisionList timeDivisionsT12, timeDivisionsT11, timeDivisionsT9, timeDivisionsT8a, timeDivisionsT8b,
    timeDivisionsT5, timeDivisionsT7;

/** Whole samples of a derived length: 0 for a non-finite or negative length, limit above it. */
[[nodiscard]] std::int64_t lengthToSamples(double length, std::int64_t limit) noexcept;
} // namespace Olvex::J5M

#pragma once

#include "dsp/blocks/content/Sample.h"

#include <cstdint>

namespace Olvex::J5M
{
/** The playback state of one sample played at a pitch: an integer frame position with a
    fractional part, the per-output-frame increment, the loop and the channel values around the
    position. The owner advances it and interpolates. start, setPitch and wrap run on the audio
    thread; retaining and releasing the sample are atomic, and the memory of a sample whose last
    reference goes here is freed later by the cache's idle call. */
class SamplePlayer
{
public:
    /** Starts sample at semitones from its own pitch; rateFactor is the reciprocal of the output
        rate (1 / Hz). Retains the sample when ownsReference is set. True for 16-bit and float
        samples; false for any other format (the values stay as they were). */
    bool start(Sample* newSample, float semitones, float rateFactor) noexcept;
    /** Recomputes the increments for the current sample. */
    void setPitch(float semitones, float rateFactor) noexcept;
    /** On: loop the sample's loop, or the whole sample when it has none. Off: play once. */
    void setLooping(bool on) noexcept;
    /** For the owner once position passed end: with a loop, moves back by the loop length and
        answers true; without one, clears position, increments and values and answers false. */
    bool wrap() noexcept;
    /** One output frame: advances by the increment (loading frames as whole positions pass),
        wraps or stops at the end point and writes the linear interpolation between the previous
        and the current frame; a mono sample gives the same value to both. False once playback
        has stopped (the values are then 0). Audio thread. */
    bool next(float* left, float* right) noexcept { return next(left, right, increment); }
    /** The same with a step of its own (a player that scales its increment by the rates). */
    bool next(float* left, float* right, float step) noexcept;
    /** Gives the sample back when owned; the increments become 0 in every case. */
    void releaseContent() noexcept;

    Sample* sample = nullptr;
    std::int32_t position = 0;   ///< current frame; -1 right after start
    std::int32_t end = 0;        ///< the frame at which playback wraps or stops
    std::int32_t loopLength = 0; ///< 0 plays once
    float fraction = 0.0f;       ///< position between frames; 1.0 right after start
    float increment = 0.0f;      ///< source frames per output frame
    float rateScale = 1.0f;      ///< set by the owner (an oversampling factor, for example)
    float scaledIncrement = 0.0f;
    float inverseEnd = 1.0f; ///< 1 / end (1.0 when end is 0)
    float previous0 = 0.0f, current0 = 0.0f;
    float previous1 = 0.0f, current1 = 0.0f;
    std::uint8_t ownsReference = 0;
};

/** The state record of an eight-channel state-variable filter kept by several effects; the
    coefficient setter and the per-sample code belong to those effects. */
struct EightChannelSvfState
{
    struct Channel
    {
        float* output0 = nullptr; ///< both refer to the first integrator value after a reset
        float* output1 = nullptr;
        float state[4] = {}; ///< input history and integrators; state[1] is the first integrator
        float ownerValue = 0.0f;
        float extra[2] = {};

        void reset() noexcept;
    };

    std::int32_t mode = 0;
    float offset = 0.0f;
    float coefficients[8] = {}; ///< written by the owners
    Channel channels[8];

    /** mode 1, offset 1e-8 and every channel reset. */
    void init() noexcept;
    /** The same, when the owning effect gets new stream information. */
    void reset() noexcept { init(); }

    EightChannelSvfState() = default;
    // The links point into the record itself: a copy is re-linked by the owner's reset.
    EightChannelSvfState(const EightChannelSvfState&) = delete;
    EightChannelSvfState& operator=(const EightChannelSvfState&) = delete;
};
} // namespace Olvex::J5M

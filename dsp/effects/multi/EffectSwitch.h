#pragma once

#include "dsp/core/xvDSP.h"

#include <cstdint>

namespace Olvex::J5M
{
/** An embedded effect behind an on/off switch that never clicks: a change crossfades linearly
    between the dry input and the effect's output over 20 ms; while off the effect does not run,
    and the end of every fade-out clears it (setStreamInfo without a record), so it starts from
    rest the next time. A plain record held by value in its owner, which owns the effect and the
    scratch pair. */
struct EffectSwitch
{
    xvDSP* effect = nullptr;  ///< not owned; may be null
    float** wet = nullptr;    ///< the owner's two scratch channels, at least one block long
    bool targetOn = false;    ///< the request, written by the owner
    bool currentOn = false;   ///< the state reached
    float position = 0.0f;    ///< weight of the effect output, 0..1
    float step = 0.0f;        ///< signed per-frame increment of the fade in progress
    float stepSize = 0.0f;    ///< 50 / sample rate: a full fade lasts 20 ms

    /** From the owner's setStreamInfo, after it re-applied its parameters and sized the scratch
        pair: the reached state becomes the request at once, then the effect's setStreamInfo with
        info (which may be null: a clear). */
    void prepare(xvStreamInfo* info, float** scratch, float sampleRate);
    /** frames of two channels from offset, in place allowed; flags go to the effect unchanged. */
    void process(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept;
};
} // namespace Olvex::J5M

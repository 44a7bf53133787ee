#pragma once

#include "dsp/effects/frame/EffectFrame.h"

#include <memory>

namespace Olvex::J5M
{
class J5ContentItem;

/** Rotating speaker by stepped convolution: the mono sum is convolved with one of N short
    impulses (one per rotor position), stepped through at a speed set by one row, and the result
    is added to both outputs. The impulses come from "tonewheels/leslie760.wav" of the default
    content (32 rotor angles of 512 taps, written by tools/leslie_gen), loaded through the
    content cache its owner offers; without one, or with a file it cannot hold, the effect is
    inert and leaves the buffers as they are. */
class ConvolutionLeslie : public EffectFrame
{
public:
    /** The key under which a parent offers its content cache (ContentCache::parentKey): the
        patch, the engine's adapter and j5fx answer it. */
    static constexpr std::int32_t contentCacheKey = fourCC("J5cc");
    /** The history holds 1024 samples: longer impulses are refused. */
    static constexpr std::int32_t maxImpulseLength = 1024;
    static constexpr const char* impulsePath = "tonewheels/leslie760.wav";

    ConvolutionLeslie(xvDSP_Parent* parent, xvStreamInfo* info);
    ~ConvolutionLeslie() override;

    bool setStreamInfo(xvStreamInfo* info) override;

    /** True when impulses were loaded and accepted. */
    [[nodiscard]] bool hasImpulses() const noexcept { return impulses != nullptr; }
    /** Impulse length L (the sample's loop length) and count N = frames / L; 0 when inert. */
    [[nodiscard]] std::int32_t getImpulseLength() const noexcept { return impulseLength; }
    [[nodiscard]] std::int32_t getImpulseCount() const noexcept { return impulseCount; }
    [[nodiscard]] float getPosition() const noexcept { return position; }
    /** Positions per frame. */
    [[nodiscard]] float getSpeed() const noexcept { return speed; }

protected:
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;

private:
    void takeImpulses(J5ContentItem* loaded);

    J5ContentItem* item = nullptr;     ///< kept loaded until destruction
    std::unique_ptr<float[]> impulses; ///< N impulses of L floats, channel 0 of the sample
    std::int32_t impulseLength = 0;
    std::int32_t impulseCount = 0;
    float history[maxImpulseLength] = {};
    std::int32_t write = 0;
    float position = 0.0f;
    float speed = 0.0f;
};
} // namespace Olvex::J5M

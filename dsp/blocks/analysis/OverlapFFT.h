#pragma once

#include <cstdint>
#include <vector>

namespace Olvex::J5M
{
/** Windowed, overlapped FFT over a mono signal: every full frame goes forward through fftInPlace,
    to processFrame, back through the inverse (with the optional phase rotation) and is
    overlap-added into the output. Analysis and synthesis use the same window. Buffers are
    allocated in setup only. */
class OverlapFFT
{
public:
    OverlapFFT() = default;
    virtual ~OverlapFFT() = default;
    OverlapFFT(const OverlapFFT&) = delete;
    OverlapFFT& operator=(const OverlapFFT&) = delete;

    /** N a power of two (2..65536), overlap 1..4 (frames in flight). Reallocates and recomputes
        the window only when N changes (main thread); clears the frames either way. Returns false
        and leaves the transform off for a bad N. */
    bool setup(std::int32_t N, std::int32_t newOverlap);
    /** Reads channel 0 of inputs from offset and writes the result to outputs 0 and 1. */
    void process(const float* const* inputs, float* const* outputs, std::int64_t frameCount, std::int64_t offset) noexcept;

    float phaseScale = 0.0f;          ///< factor of the inverse transform's phase rotation
    std::int32_t rotationStartBin = 0; ///< bins above it are rotated
    std::int32_t size = 0;
    std::int32_t overlap = 0;
    std::vector<float> window;
    std::vector<float> frames[4]; ///< 2N interleaved floats each
    std::int32_t positions[4] = {};
    const float* phaseIncrements = nullptr; ///< per-bin rotation, owned by the subclass

protected:
    /** One full spectrum of `frameSize` complex values (interleaved), to change in place. */
    virtual void processFrame(float* frame, std::int32_t frameSize) noexcept = 0;
};
} // namespace Olvex::J5M

#pragma once

#include <cstdint>
#include <vector>

namespace Olvex::J5M
{
/** Granular pitch shifter of the modulated plate: eight grains read a 0.75 s buffer at the pitch
    ratio under a shaped, skewed envelope, each started at a random point up to one buffer back
    (and after a random delay of up to 10 ms). New settings reach a grain when it next starts.
    Buffers are sized in prepare; process never allocates. */
class GrainPitchShifter
{
public:
    struct Grain
    {
        float position = 0.0f;    ///< read position in cells
        float phase = 0.0f;       ///< envelope phase 0..1
        std::uint64_t delay = 0;  ///< samples still to wait before sounding
        float increment = 0.0f;
        float ratio = 1.0f;
        float skew = 0.5f;
        float shape = 1.0f;
    };

    static constexpr int grainCount = 8;

    /** Buffer of trunc(0.75 fs) cells (resized only when that changes; a write position past the
        end restarts at 0) and the start jitter trunc(0.01 fs). Allocates. */
    void prepare(float fs);
    void clear() noexcept;
    /** Empties the grain list and starts eight new grains. */
    void restartGrains() noexcept;

    /** Grain length from milliseconds at fs. */
    void setGrainLength(float ms, float fs) noexcept;
    void setRatio(float r) noexcept { ratio = r; }
    void setShape(float s) noexcept { shape = s; }
    void setSkew(float s) noexcept { skew = s; }

    /** One sample: returns twice the grain sum x 0.25 and writes x + fb x (grain sum x 0.25). */
    float process(float x, float fb) noexcept;

    /** The envelope at phase q for a skew and shape: min(shape (4u(1 - u))^2, 1),
        u = skew q^2 + (1 - skew) q (2 - q). */
    [[nodiscard]] static float envelope(float q, float skew, float shape) noexcept;

    [[nodiscard]] std::uint64_t getGrainLength() const noexcept { return length; }
    [[nodiscard]] float getRatio() const noexcept { return ratio; }
    [[nodiscard]] std::uint64_t getWritePosition() const noexcept { return write; }
    [[nodiscard]] const std::vector<float>& getBuffer() const noexcept { return buffer; }
    [[nodiscard]] const std::vector<Grain>& getGrains() const noexcept { return grains; }

private:
    void start(Grain& g) noexcept;
    float sample(Grain& g) noexcept;

    std::uint64_t write = 0;
    std::uint64_t length = 100;
    float increment = 0.01f, ratio = 2.0f, skew = 0.5f, shape = 1.7f;
    std::uint64_t jitter = 0;
    std::vector<float> buffer;
    std::vector<Grain> grains;
};
} // namespace Olvex::J5M

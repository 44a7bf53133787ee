#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace Olvex::J5M
{
/** A scratch curve as the Scratcher stores and exchanges it: one block of 1 + 3N floats whose
    first element holds the int32 count N (1..10000), then N points (t, v, s): t the time in
    beats (rising), v the value (motion: position in beats of the sample; fader: gain 0..1) and
    s the bulge of the segment that ends at the point. */
class ScratchCurve
{
public:
    static constexpr std::int32_t maxPoints = 10000;

    /** A copy of a block in the array form (count, then points); null when the count is outside
        1..10000 or the pointer is null. */
    static std::unique_ptr<ScratchCurve> fromArray(const void* block);
    /** The curve of a text: the count as the first token, then 3N number tokens (missing ones
        read 0). A token is at most 31 characters and ends at ",", a newline or the end; runs of
        newlines, blanks, commas and tabs after it are skipped. Null for a count outside 1..10000. */
    static std::unique_ptr<ScratchCurve> fromText(const char* text, std::size_t length);
    /** Count, then each point's values with four decimals (at most three trailing zeros
        removed), ", " between values and "\r\n" between points. */
    [[nodiscard]] std::string toText() const;

    /** The array form: the block the Scratcher hands out under key 391. */
    [[nodiscard]] const void* data() const noexcept { return block.get(); }
    [[nodiscard]] std::int32_t count() const noexcept { return points; }
    [[nodiscard]] float t(std::int32_t i) const noexcept { return block[1 + 3 * static_cast<std::size_t>(i)]; }
    [[nodiscard]] float v(std::int32_t i) const noexcept { return block[2 + 3 * static_cast<std::size_t>(i)]; }
    [[nodiscard]] float s(std::int32_t i) const noexcept { return block[3 + 3 * static_cast<std::size_t>(i)]; }

    /** Value at time T with the segment index m (moves only forward); false when T lies
        outside the curve (value then is v of the last point). A one-point curve is constant. */
    bool evaluate(float time, std::int32_t& m, float& value) const noexcept;

private:
    explicit ScratchCurve(std::int32_t n);

    std::int32_t points = 0;
    std::unique_ptr<float[]> block;
};
} // namespace Olvex::J5M

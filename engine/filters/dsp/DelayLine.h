#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace Tolvane::Dsp
{
/** The circular delay line of one channel: a whole-sample delay through a read position that
    trails the write position, or a fractional delay through a linearly interpolated read taken
    from the write position.

    Per sample: readFixed, write, advanceRead (fixed delay) or write, readInterpolated
    (fractional delay). setSize and a growing setDelay allocate: main thread, when a voice is
    built, reset or resized; the per-sample operations never allocate. One owner, one thread. */
class DelayLine
{
public:
    DelayLine() : buffer(1, 0.0f) {}

    /** Length n (at least 1): a different length keeps the first samples and zeroes new cells,
        the same length zeroes every sample. writePos 0, readPos 1 (a setDelay follows). */
    void setSize(std::int32_t n)
    {
        if (n < 1)
            n = 1;
        if (static_cast<std::int32_t>(buffer.size()) != n)
            buffer.resize(static_cast<std::size_t>(n), 0.0f);
        else
            clear();
        writePos = 0;
        readPos = 1;
    }

    /** Places readPos n cells behind writePos (0 counts as 1); grows the line to ⌊1.5 × n⌋ when n
        exceeds its length. */
    void setDelay(std::int32_t n)
    {
        if (n <= 0)
        {
            readPos = writePos;
            n = 1;
        }
        if (fixedDelay() == n)
            return;
        if (n > getLength())
            setSize(n + n / 2);
        readPos = writePos - n;
        while (readPos < 0)
            readPos += getLength();
    }

    /** Every sample to 0; positions kept. */
    void clear() noexcept
    {
        for (float& x : buffer)
            x = 0.0f;
    }

    void write(float x) noexcept
    {
        buffer[static_cast<std::size_t>(writePos)] = x;
        if (++writePos >= getLength())
            writePos = 0;
    }

    [[nodiscard]] float readFixed() const noexcept { return buffer[static_cast<std::size_t>(readPos)]; }

    void advanceRead() noexcept
    {
        if (++readPos >= getLength())
            readPos = 0;
    }

    /** The sample d periods before the most recent write, linearly interpolated. d is limited to
        0 .. length − 1 (NaN gives 0): the position wraps only once, so a longer delay would read
        outside the buffer. */
    [[nodiscard]] float readInterpolated(float d) const noexcept { return readInterpolatedAt(buffer.data(), getLength(), writePos, d); }

    /** A fractional delay fixed for a stretch of samples: readTap(tapAt(d)) after each write
        returns exactly what readInterpolated(d) returns there. Since the read position is the
        write position minus d, its fraction (ceil(d) − d) never changes while d holds, and only
        the whole part trails the write. */
    struct Tap
    {
        std::int32_t back = 1;  ///< cells from writePos to the earlier of the two samples read
        float fraction = 0.0f;  ///< weight of the later sample, 0..1
    };

    /** The tap of delay d, limited to 0 .. length − 1 as readInterpolated limits it. */
    [[nodiscard]] Tap tapAt(float d) const noexcept
    {
        const float longest = static_cast<float>(getLength() - 1);
        if (!(d > 0.0f))
            d = 0.0f;
        else if (d > longest)
            d = longest;
        const double whole = std::ceil(static_cast<double>(d));
        return {static_cast<std::int32_t>(whole) + 1, static_cast<float>(whole - static_cast<double>(d))};
    }

    [[nodiscard]] float readTap(const Tap& tap) const noexcept { return readTapAt(buffer.data(), getLength(), writePos, tap); }

    /** The line as a loop sees it: the cells, the length and a write position that a loop keeps
        in a register, handed back with commit. Between cursor and commit nothing else may write,
        size or clear the line. */
    struct Cursor
    {
        float* cells;
        std::int32_t length;
        std::int32_t writePos;

        void write(float x) noexcept
        {
            cells[writePos] = x;
            if (++writePos >= length)
                writePos = 0;
        }
        [[nodiscard]] float readTap(const Tap& tap) const noexcept { return readTapAt(cells, length, writePos, tap); }
        [[nodiscard]] float readInterpolated(float d) const noexcept { return readInterpolatedAt(cells, length, writePos, d); }
    };

    [[nodiscard]] Cursor cursor() noexcept { return {buffer.data(), getLength(), writePos}; }
    void commit(const Cursor& c) noexcept { writePos = c.writePos; }

    [[nodiscard]] std::int32_t getLength() const noexcept { return static_cast<std::int32_t>(buffer.size()); }
    [[nodiscard]] std::int32_t getWritePos() const noexcept { return writePos; }
    [[nodiscard]] std::int32_t getReadPos() const noexcept { return readPos; }

private:
    [[nodiscard]] static float readInterpolatedAt(const float* cells, std::int32_t length, std::int32_t writePos, float d) noexcept
    {
        const float longest = static_cast<float>(length - 1);
        if (!(d > 0.0f))
            d = 0.0f;
        else if (d > longest)
            d = longest;
        double p = static_cast<double>(writePos) - static_cast<double>(d) - 1.0;
        if (p < 0.0)
            p += length;
        else if (p >= length)
            p -= length;
        auto i = static_cast<std::int32_t>(std::floor(p));
        if (i >= length) // p just below length can round up to it
            i = length - 1;
        const auto f = static_cast<float>(p - i);
        const std::int32_t j = i + 1 >= length ? i + 1 - length : i + 1;
        const float bi = cells[i];
        return bi + (cells[j] - bi) * f;
    }

    [[nodiscard]] static float readTapAt(const float* cells, std::int32_t length, std::int32_t writePos, const Tap& tap) noexcept
    {
        std::int32_t i = writePos - tap.back;
        if (i < 0)
            i += length;
        const std::int32_t j = i + 1 >= length ? i + 1 - length : i + 1;
        return cells[i] + (cells[j] - cells[i]) * tap.fraction;
    }

    [[nodiscard]] std::int32_t fixedDelay() const noexcept
    {
        std::int32_t d = writePos - readPos;
        if (d < 0)
            d += getLength();
        return d;
    }

    std::int32_t writePos = 0;
    std::int32_t readPos = 0;
    std::vector<float> buffer;
};
} // namespace Tolvane::Dsp

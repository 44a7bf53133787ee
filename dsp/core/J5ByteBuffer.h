#pragma once

#include <cstdint>
#include <memory>

namespace Olvex::J5M
{
/** A growable byte buffer with typed appends, cursor reads, optional byte swapping and number
    text appends (the XML writer and the content cache build their output in it). Growth
    allocates a zero-filled block of half again the needed size and copies the content; nothing
    is allocated while the capacity suffices. A buffer that cannot grow (beyond 2 GiB) refuses
    the append and answers false. One thread at a time. */
class J5ByteBuffer
{
public:
    /** Empty, with a zero-filled block of capacity bytes (none when capacity <= 0). */
    explicit J5ByteBuffer(std::int32_t capacity = 0);
    /** A copy of length bytes; length 0 with data: a terminated text (terminator copied, not
        counted). Capacity length x 3 / 2 (with the terminator in the length). */
    J5ByteBuffer(const void* data, std::int32_t length);

    J5ByteBuffer(const J5ByteBuffer&) = delete;
    J5ByteBuffer& operator=(const J5ByteBuffer&) = delete;

    /** Below the capacity only the length changes; otherwise the block grows to exactly n. */
    bool setLength(std::int32_t n);
    /** Appends n bytes (n 0 with data: a terminated text, terminator copied but not counted). */
    bool append(const void* data, std::int32_t n);
    /** Typed appends in the processor's byte order, reversed when swap is set. */
    bool appendInt16(std::int16_t v);
    bool appendInt32(std::int32_t v);
    bool appendFloat(float v);
    /** Appends count items of itemSize bytes, each reversed when swap is set. */
    bool appendItems(const void* data, std::int32_t itemSize, std::int32_t count);
    /** Appends the decimal text of v with a terminator after it (not counted). */
    bool appendIntText(std::int32_t v);
    /** Appends v with precision decimals: exponent form ("1.000e+09") below 0.001 or above
        1e8 in magnitude, else fixed with trailing zeros removed down to one decimal ("2.5",
        "2.0"); always with '.', whatever the locale. Non-finite values are written as 0. */
    bool appendFloatText(int precision, double v);

    /** Makes sure a 0 byte follows the content (the length does not change). */
    bool terminate();
    /** The terminated content, or null when nothing was ever allocated. */
    [[nodiscard]] const char* cString();
    /** Hands the terminated block to the caller (free with delete[]) and leaves the buffer empty. */
    [[nodiscard]] std::uint8_t* detach(std::int32_t* length);
    /** Takes ownership of data (allocated with new[]), length and capacity n (n 0: a terminated
        text, capacity its length + 1). */
    void adopt(std::uint8_t* data, std::int32_t n);

    /** Reads a value at position when enough bytes remain (advancing it); otherwise 0 and the
        position stays. */
    [[nodiscard]] std::int16_t readInt16(std::int32_t* position) const noexcept;
    [[nodiscard]] std::int32_t readInt32(std::int32_t* position) const noexcept;
    [[nodiscard]] float readFloat(std::int32_t* position) const noexcept;
    /** Copies count items of itemSize bytes; false when fewer remain. */
    bool readItems(void* destination, std::int32_t* position, std::int32_t itemSize, std::int32_t count) const noexcept;

    [[nodiscard]] std::int32_t getLength() const noexcept { return length; }
    [[nodiscard]] std::int32_t getCapacity() const noexcept { return capacity; }
    [[nodiscard]] const std::uint8_t* getData() const noexcept { return data.get(); }
    void setSwap(bool swapBytes) noexcept { swap = swapBytes; }
    [[nodiscard]] bool getSwap() const noexcept { return swap; }

private:
    /** Makes room for needed bytes, growing to needed x 3 / 2. */
    bool reserveFor(std::int64_t needed);
    bool growTo(std::int64_t newCapacity);
    bool appendValue(const void* value, std::int32_t size);
    bool readValue(void* value, std::int32_t size, std::int32_t* position) const noexcept;
    bool appendText(const char* text, std::int32_t n);

    std::int32_t length = 0;
    std::int32_t capacity = 0;
    std::unique_ptr<std::uint8_t[]> data;
    bool swap = false;
};
} // namespace Olvex::J5M

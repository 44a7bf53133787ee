#pragma once

#include <cstdint>
#include <memory>

namespace Olvex::J5M
{
/** An owned block of bytes (state chunks of parts and engines). */
class J5DataBlock
{
public:
    J5DataBlock() = default;

    /** Copies size bytes of data (size 0: data is a terminated text, copied with its
        terminator). A null data answers false and keeps the old block. */
    bool set(const void* data, std::int32_t size);
    [[nodiscard]] const void* data() const noexcept { return bytes.get(); }
    [[nodiscard]] const void* dataAndSize(std::int32_t* outSize) const noexcept;
    [[nodiscard]] std::int32_t size() const noexcept { return length; }

private:
    std::unique_ptr<std::uint8_t[]> bytes;
    std::int32_t length = 0;
};

/** An owned text: the storage of a text parameter exchanged through setData/getData. */
class J5TextValue
{
public:
    J5TextValue() = default;

    /** A size below 2 (nothing, or only a terminator) leaves no text; otherwise the text becomes
        a copy of the size bytes (terminated even when they are not). Answers true. */
    bool setFromData(const void* data, std::int32_t size);
    /** The text with its length plus one, or null and 0. */
    [[nodiscard]] const char* getAsData(std::int32_t* outSize) const noexcept;

private:
    std::unique_ptr<char[]> text;
};
} // namespace Olvex::J5M

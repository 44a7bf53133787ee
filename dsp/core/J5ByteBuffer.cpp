#include "J5ByteBuffer.h"

#include "J5ByteOrder.h"
#include "J5TextFormat.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace Olvex::J5M
{
namespace
{
constexpr std::int64_t maxCapacity = std::numeric_limits<std::int32_t>::max();

std::int32_t textLength(const void* text) noexcept
{
    const std::size_t n = std::strlen(static_cast<const char*>(text));
    return n < static_cast<std::size_t>(maxCapacity) ? static_cast<std::int32_t>(n) : -1;
}
} // namespace

J5ByteBuffer::J5ByteBuffer(std::int32_t initialCapacity)
{
    if (initialCapacity > 0)
        growTo(initialCapacity);
}

J5ByteBuffer::J5ByteBuffer(const void* source, std::int32_t n)
{
    if (!source || n < 0)
        return;
    std::int32_t copied = n;
    std::int32_t counted = n;
    if (n == 0)
    {
        counted = textLength(source);
        if (counted < 0)
            return;
        copied = counted + 1;
    }
    if (!growTo(static_cast<std::int64_t>(copied) * 3 / 2) || capacity < copied)
        return;
    std::memcpy(data.get(), source, static_cast<std::size_t>(copied));
    length = counted;
}

bool J5ByteBuffer::growTo(std::int64_t newCapacity)
{
    if (newCapacity > maxCapacity || newCapacity < 0)
        return false;
    auto block = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(newCapacity)); // zero-filled
    if (data && length > 0)
        std::memcpy(block.get(), data.get(), static_cast<std::size_t>(std::min<std::int64_t>(length, newCapacity)));
    data = std::move(block);
    capacity = static_cast<std::int32_t>(newCapacity);
    return true;
}

bool J5ByteBuffer::reserveFor(std::int64_t needed)
{
    if (needed > maxCapacity)
        return false;
    if (capacity >= needed)
        return true;
    return growTo(std::min(needed * 3 / 2, maxCapacity));
}

bool J5ByteBuffer::setLength(std::int32_t n)
{
    if (n < 0)
        return false;
    if (n < capacity)
    {
        length = n;
        return true;
    }
    if (n > capacity && !growTo(n))
        return false;
    length = n;
    return true;
}

bool J5ByteBuffer::append(const void* source, std::int32_t n)
{
    if (!source || n < 0)
        return false;
    std::int32_t copied = n;
    std::int32_t counted = n;
    if (n == 0)
    {
        counted = textLength(source);
        if (counted < 0)
            return false;
        copied = counted + 1;
    }
    if (!reserveFor(static_cast<std::int64_t>(length) + copied))
        return false;
    std::memcpy(data.get() + length, source, static_cast<std::size_t>(copied));
    length += counted;
    return true;
}

bool J5ByteBuffer::appendValue(const void* value, std::int32_t size)
{
    if (!reserveFor(static_cast<std::int64_t>(length) + size))
        return false;
    std::memcpy(data.get() + length, value, static_cast<std::size_t>(size));
    if (swap)
        reverseBytes(data.get() + length, size);
    length += size;
    return true;
}

bool J5ByteBuffer::appendInt16(std::int16_t v) { return appendValue(&v, 2); }

bool J5ByteBuffer::appendInt32(std::int32_t v) { return appendValue(&v, 4); }

bool J5ByteBuffer::appendFloat(float v) { return appendValue(&v, 4); }

bool J5ByteBuffer::appendItems(const void* source, std::int32_t itemSize, std::int32_t count)
{
    if (!source || itemSize < 0 || count < 0)
        return false;
    const std::int64_t bytes = static_cast<std::int64_t>(itemSize) * count;
    if (bytes == 0)
        return append(source, 0);
    if (bytes > maxCapacity)
        return false;
    const std::int32_t start = length;
    if (!append(source, static_cast<std::int32_t>(bytes)))
        return false;
    if (swap)
        for (std::int32_t i = 0; i < count; ++i)
            reverseBytes(data.get() + start + static_cast<std::int64_t>(i) * itemSize, itemSize);
    return true;
}

bool J5ByteBuffer::appendText(const char* text, std::int32_t n)
{
    if (!reserveFor(static_cast<std::int64_t>(length) + n + 1))
        return false;
    std::memcpy(data.get() + length, text, static_cast<std::size_t>(n));
    data[static_cast<std::size_t>(length + n)] = 0;
    length += n;
    return true;
}

bool J5ByteBuffer::appendIntText(std::int32_t v)
{
    char text[16];
    const auto n = formatText(text, sizeof text, "%d", {v});
    return appendText(text, static_cast<std::int32_t>(n));
}

bool J5ByteBuffer::appendFloatText(int precision, double v)
{
    if (!std::isfinite(v))
        v = 0.0;
    precision = precision < 0 ? 6 : std::min(precision, 40);
    const double magnitude = std::fabs(v);
    const bool exponentForm = magnitude < 0.001 || magnitude > 1e8;
    char text[400];
    char format[8];
    formatText(format, sizeof format, exponentForm ? "%%.%de" : "%%.%df", {precision});
    std::size_t n = formatText(text, sizeof text, format, {v});
    for (std::size_t i = 0; i < n; ++i)
        if (text[i] == ',')
            text[i] = '.';
    if (!exponentForm && std::memchr(text, '.', n))
        while (n > 1 && text[n - 1] == '0' && text[n - 2] != '.')
            --n;
    return appendText(text, static_cast<std::int32_t>(n));
}

bool J5ByteBuffer::terminate()
{
    if (length >= capacity && !growTo(std::min((static_cast<std::int64_t>(length) + 1) * 3 / 2, maxCapacity)))
        return false;
    if (length >= capacity)
        return false;
    data[static_cast<std::size_t>(length)] = 0;
    return true;
}

const char* J5ByteBuffer::cString()
{
    if (!data)
        return nullptr;
    terminate();
    return reinterpret_cast<const char*>(data.get());
}

std::uint8_t* J5ByteBuffer::detach(std::int32_t* outLength)
{
    terminate();
    if (outLength)
        *outLength = length;
    length = 0;
    capacity = 0;
    return data.release();
}

void J5ByteBuffer::adopt(std::uint8_t* block, std::int32_t n)
{
    data.reset(block);
    if (block && n == 0)
    {
        const std::int32_t counted = textLength(block);
        length = counted < 0 ? 0 : counted;
        capacity = length + 1;
        return;
    }
    length = block && n > 0 ? n : 0;
    capacity = length;
}

bool J5ByteBuffer::readValue(void* value, std::int32_t size, std::int32_t* position) const noexcept
{
    if (!position || *position < 0 || static_cast<std::int64_t>(length) - *position < size)
        return false;
    std::memcpy(value, data.get() + *position, static_cast<std::size_t>(size));
    if (swap)
        reverseBytes(value, size);
    *position += size;
    return true;
}

std::int16_t J5ByteBuffer::readInt16(std::int32_t* position) const noexcept
{
    std::int16_t v = 0;
    return readValue(&v, 2, position) ? v : std::int16_t{0};
}

std::int32_t J5ByteBuffer::readInt32(std::int32_t* position) const noexcept
{
    std::int32_t v = 0;
    return readValue(&v, 4, position) ? v : 0;
}

float J5ByteBuffer::readFloat(std::int32_t* position) const noexcept
{
    float v = 0.0f;
    return readValue(&v, 4, position) ? v : 0.0f;
}

bool J5ByteBuffer::readItems(void* destination, std::int32_t* position, std::int32_t itemSize, std::int32_t count) const noexcept
{
    if (!destination || !position || *position < 0 || itemSize < 0 || count < 0)
        return false;
    const std::int64_t bytes = static_cast<std::int64_t>(itemSize) * count;
    if (static_cast<std::int64_t>(length) - *position < bytes)
        return false;
    std::memcpy(destination, data.get() + *position, static_cast<std::size_t>(bytes));
    if (swap)
        for (std::int32_t i = 0; i < count; ++i)
            reverseBytes(static_cast<std::uint8_t*>(destination) + static_cast<std::int64_t>(i) * itemSize, itemSize);
    *position += static_cast<std::int32_t>(bytes);
    return true;
}
} // namespace Olvex::J5M

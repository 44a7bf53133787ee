#include "J5DataBlock.h"

#include <cstring>

namespace Olvex::J5M
{
bool J5DataBlock::set(const void* data, std::int32_t size)
{
    if (!data)
        return false;
    if (size == 0)
    {
        const std::size_t textLength = std::strlen(static_cast<const char*>(data));
        if (textLength >= 0x7FFFFFFF)
            return false;
        size = static_cast<std::int32_t>(textLength + 1);
    }
    std::unique_ptr<std::uint8_t[]> copy;
    if (size >= 1)
    {
        copy = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(size));
        std::memcpy(copy.get(), data, static_cast<std::size_t>(size));
    }
    bytes = std::move(copy);
    length = size >= 1 ? size : 0;
    return true;
}

const void* J5DataBlock::dataAndSize(std::int32_t* outSize) const noexcept
{
    if (outSize)
        *outSize = length;
    return bytes.get();
}

bool J5TextValue::setFromData(const void* data, std::int32_t size)
{
    if (!data || size < 2)
    {
        text.reset();
        return true;
    }
    auto copy = std::make_unique<char[]>(static_cast<std::size_t>(size) + 1);
    std::memcpy(copy.get(), data, static_cast<std::size_t>(size));
    copy[static_cast<std::size_t>(size)] = '\0';
    text = std::move(copy);
    return true;
}

const char* J5TextValue::getAsData(std::int32_t* outSize) const noexcept
{
    if (outSize)
        *outSize = text ? static_cast<std::int32_t>(std::strlen(text.get()) + 1) : 0;
    return text.get();
}
} // namespace Olvex::J5M

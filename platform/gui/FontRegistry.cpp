#include "platform/gui/FontRegistry.h"

#include "platform/base/RegularFile.h"
#include "platform/gui/PlatformFactory.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace Vgui
{
namespace
{
std::string lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string stripAt(const std::string& name)
{
    return !name.empty() && name.front() == '@' ? name.substr(1) : name;
}

// Big-endian reads that fail (return false) outside the bytes.
bool u16(const std::string& b, std::size_t at, std::uint32_t& out)
{
    if (at > b.size() || b.size() - at < 2)
        return false;
    out = (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) << 8) | static_cast<unsigned char>(b[at + 1]);
    return true;
}

bool u32(const std::string& b, std::size_t at, std::uint32_t& out)
{
    std::uint32_t hi = 0, lo = 0;
    if (!u16(b, at, hi) || !u16(b, at + 2, lo))
        return false;
    out = (hi << 16) | lo;
    return true;
}
} // namespace

FontRegistry& FontRegistry::instance()
{
    static FontRegistry registry;
    return registry;
}

std::optional<std::string> FontRegistry::readFamilyName(const std::string& bytes)
{
    std::uint32_t version = 0, numTables = 0;
    if (!u32(bytes, 0, version) || (version != 0x00010000u && version != 0x4F54544Fu && version != 0x74727565u))
        return std::nullopt;
    if (!u16(bytes, 4, numTables))
        return std::nullopt;
    std::uint32_t nameOffset = 0;
    bool found = false;
    for (std::uint32_t i = 0; i < numTables && !found; ++i)
    {
        const std::size_t rec = 12 + 16 * static_cast<std::size_t>(i);
        if (rec + 16 > bytes.size())
            return std::nullopt;
        if (bytes.compare(rec, 4, "name") == 0)
            found = u32(bytes, rec + 8, nameOffset);
    }
    std::uint32_t count = 0, storage = 0;
    if (!found || !u16(bytes, nameOffset + 2, count) || !u16(bytes, nameOffset + 4, storage))
        return std::nullopt;
    std::optional<std::string> mac;
    for (std::uint32_t i = 0; i < count; ++i)
    {
        const std::size_t rec = nameOffset + 6 + 12 * static_cast<std::size_t>(i);
        std::uint32_t platform = 0, encoding = 0, nameId = 0, length = 0, offset = 0;
        if (!u16(bytes, rec, platform) || !u16(bytes, rec + 2, encoding) || !u16(bytes, rec + 6, nameId)
            || !u16(bytes, rec + 8, length) || !u16(bytes, rec + 10, offset))
            return std::nullopt;
        if (nameId != 1)
            continue;
        const std::size_t start = static_cast<std::size_t>(nameOffset) + storage + offset;
        if (start > bytes.size() || bytes.size() - start < length)
            continue;
        if (platform == 3 || platform == 0)
        {
            // UTF-16BE: keep the ASCII range, which is what family look-ups compare.
            std::string out;
            for (std::size_t k = 0; k + 1 < length; k += 2)
            {
                std::uint32_t ch = 0;
                u16(bytes, start + k, ch);
                if (ch >= 0x20 && ch < 0x7F)
                    out += static_cast<char>(ch);
            }
            if (!out.empty())
                return out;
        }
        else if (platform == 1 && encoding == 0 && !mac)
            mac = bytes.substr(start, length);
    }
    if (mac && !mac->empty())
        return mac;
    return std::nullopt;
}

bool FontRegistry::registerFile(const std::string& path)
{
    std::string bytes;
    return Tolvane::readRegularFile(path, Tolvane::kMaxContentFileBytes, bytes) && registerData(bytes);
}

bool FontRegistry::registerData(const std::string& bytes)
{
    const auto family = readFamilyName(bytes);
    if (!family)
        return false;
    if (!getPlatformFactory().registerTypeface(*family, bytes))
        return false;
    if (!isRegistered(*family))
        registered.push_back(*family);
    return true;
}

bool FontRegistry::isRegistered(const std::string& name) const
{
    const std::string key = lower(stripAt(name));
    return std::any_of(registered.begin(), registered.end(), [&](const std::string& f) { return lower(f) == key; });
}

std::string FontRegistry::resolveFamily(const std::string& name) const
{
    const std::string key = lower(stripAt(name));
    for (const auto& f : registered)
        if (lower(f) == key)
            return f;
    return defaultSansFamily;
}
} // namespace Vgui

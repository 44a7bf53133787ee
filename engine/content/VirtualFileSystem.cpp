#include "engine/content/VirtualFileSystem.h"

#include "platform/base/AtomicFile.h"
#include "platform/base/RegularFile.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace Znt
{
namespace
{
bool readBytes(std::FILE* f, void* out, std::size_t n)
{
    return std::fread(out, 1, n, f) == n;
}

bool readU16(std::FILE* f, std::uint16_t& value)
{
    unsigned char b[2];
    if (!readBytes(f, b, 2))
        return false;
    value = static_cast<std::uint16_t>(b[0] | (b[1] << 8));
    return true;
}

bool readU32(std::FILE* f, std::uint32_t& value)
{
    unsigned char b[4];
    if (!readBytes(f, b, 4))
        return false;
    value = static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
            (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
    return true;
}

void putU16(std::string& out, std::uint16_t value)
{
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>(value >> 8);
}

void putU32(std::string& out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

bool isPermuteOnly(std::uint8_t flags)
{
    return (flags & VirtualFileSystem::ScrambleXor) == 0 && (flags & VirtualFileSystem::ScramblePermute) != 0;
}

struct FileCloser
{
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

/** An entry name from the file, short and printable, for a message. */
std::string printableName(const std::string& name)
{
    std::string out;
    for (char c : name.substr(0, 80))
        out += (c >= 0x20 && c < 0x7F) ? c : '?';
    return name.size() > 80 ? out + "..." : out;
}
} // namespace

VirtualFileSystem::VirtualFileSystem(std::string containerPath) : path(std::move(containerPath))
{
    readIndex();
}

void VirtualFileSystem::readIndex()
{
    index.clear();
    damage.clear();
    File f(Tolvane::openRegularFile(path, "rb"));
    if (!f)
        return;
    if (::fseeko(f.get(), 0, SEEK_END) != 0)
        return;
    const std::int64_t fileSize = ::ftello(f.get());
    if (fileSize < 0 || ::fseeko(f.get(), 0, SEEK_SET) != 0)
        return;

    char header[kHeaderSize];
    if (!readBytes(f.get(), header, kHeaderSize) || std::memcmp(header, kMagic, 4) != 0)
        return;

    std::string name;
    for (;;)
    {
        const std::int64_t entryOffset = ::ftello(f.get());
        const std::string at = " at offset " + std::to_string(entryOffset);
        unsigned char group[12];
        const std::size_t got = std::fread(group, 1, sizeof group, f.get());
        if (got == 0)
            return; // the end of the file, between entries
        if (got < sizeof group)
        {
            damage = "the file ends inside the header of an entry" + at;
            return;
        }
        auto u32 = [&group](int i) {
            return static_cast<std::uint32_t>(group[i]) | (static_cast<std::uint32_t>(group[i + 1]) << 8) |
                   (static_cast<std::uint32_t>(group[i + 2]) << 16) | (static_cast<std::uint32_t>(group[i + 3]) << 24);
        };
        const std::uint32_t key = u32(0);
        if ((key ^ u32(8)) != kEntryCheck)
            continue; // an invalid 12-byte group is passed over whole
        std::uint16_t nameLength = 0;
        if (!readU16(f.get(), nameLength))
        {
            damage = "the file ends inside the header of an entry" + at;
            return;
        }
        name.assign(nameLength, '\0');
        if (!readBytes(f.get(), name.data(), nameLength))
        {
            damage = "the file ends inside the name of an entry" + at;
            return;
        }
        const std::string quoted = "entry \"" + printableName(scrambleName(name, key)) + "\"" + at;
        std::uint8_t flags = 0;
        std::uint32_t rawSize = 0;
        if (!readBytes(f.get(), &flags, 1) || !readU32(f.get(), rawSize))
        {
            damage = "the file ends inside the header of " + quoted;
            return;
        }
        const auto size = static_cast<std::int32_t>(rawSize);
        const std::int64_t dataOffset = ::ftello(f.get());
        // A negative size would seek backwards (possibly forever); data past the end are not there.
        if (size < 0)
        {
            damage = quoted + " has a negative size";
            return;
        }
        if (dataOffset < 0 || dataOffset + size > fileSize)
        {
            damage = "the file ends inside the data of " + quoted + ": " + std::to_string(std::max<std::int64_t>(0, fileSize - dataOffset)) +
                     " of " + std::to_string(size) + " bytes there";
            return;
        }
        std::string plain = scrambleName(name, key);
        if (index.size() >= kMaxEntries && index.count(plain) == 0)
        {
            damage = "the index holds more than " + std::to_string(kMaxEntries) + " entries: it ends before " + quoted;
            return;
        }
        index[std::move(plain)] = EntryInfo{flags, dataOffset, size};
        if (::fseeko(f.get(), dataOffset + size, SEEK_SET) != 0)
            return;
    }
}

FileSystem::Handle* VirtualFileSystem::createHandle()
{
    return new VirtualHandle(*this);
}

bool VirtualFileSystem::getEntryInfo(const std::string& name, EntryInfo& info) const
{
    const auto it = index.find(name);
    if (it == index.end())
        return false;
    info = it->second;
    return true;
}

bool VirtualFileSystem::createContainer(const std::string& containerPath)
{
    std::string header(kMagic, 4);
    putU32(header, kVersion);
    putU32(header, 0);
    header.append(36, '\0');
    return Tolvane::writeFileAtomically(containerPath, header);
}

bool VirtualFileSystem::writeFileFromHandle(Handle& source, const std::string& name, std::uint8_t flags,
                                            Handle* /*destination*/)
{
    if (name.empty() || name.size() > kMaxNameLength || !isSafeRelativePath(name))
        return false;
    source.seek(0, 2);
    const std::int64_t sourceSize = source.tell();
    if (sourceSize < 0 || sourceSize > std::numeric_limits<std::int32_t>::max())
        return false;

    // Only a file that already is a container is appended to.
    File f(Tolvane::openRegularFile(path, "r+b"));
    if (!f)
        return false;
    char header[kHeaderSize];
    if (!readBytes(f.get(), header, kHeaderSize) || std::memcmp(header, kMagic, 4) != 0)
        return false;
    if (::fseeko(f.get(), 0, SEEK_END) != 0)
        return false;
    const std::int64_t originalSize = ::ftello(f.get());
    if (originalSize < 0)
        return false;

    const auto key = static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
    const auto size = static_cast<std::int32_t>(sourceSize);
    std::string entry;
    putU32(entry, key);
    putU32(entry, 0);
    putU32(entry, key ^ kEntryCheck);
    putU16(entry, static_cast<std::uint16_t>(name.size()));
    entry += scrambleName(name, key);
    entry += static_cast<char>(flags);
    putU32(entry, static_cast<std::uint32_t>(size));
    bool ok = std::fwrite(entry.data(), 1, entry.size(), f.get()) == entry.size();
    const std::int64_t dataOffset = originalSize + static_cast<std::int64_t>(entry.size());

    std::array<std::uint8_t, 256> table{};
    if (isPermuteOnly(flags))
        table = buildPermutation(name, static_cast<std::uint32_t>(size));

    source.rewind();
    std::vector<std::uint8_t> block(std::min<std::size_t>(static_cast<std::size_t>(size), 64 * 1024) + 1);
    std::int64_t remaining = size;
    while (ok && remaining > 0)
    {
        const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(remaining, 64 * 1024));
        const std::size_t got = source.read(block.data(), 1, want);
        if (got == 0)
            break;
        if (flags & ScrambleXor)
            xorBytes(block.data(), got);
        else if (flags & ScramblePermute)
            substituteBytes(block.data(), got, table);
        ok = std::fwrite(block.data(), 1, got, f.get()) == got;
        remaining -= static_cast<std::int64_t>(got);
    }
    ok = ok && remaining == 0 && std::fflush(f.get()) == 0;
    if (!ok)
    {
        // A short source or a failed write leaves no partial entry behind to misalign the rest.
        std::fflush(f.get());
        (void)::ftruncate(::fileno(f.get()), originalSize);
        return false;
    }
    if (std::fclose(f.release()) != 0)
        return false;
    index[name] = EntryInfo{flags, dataOffset, size};
    return true;
}

void VirtualFileSystem::enumerateFiles(const EnumerateCallback& callback, const std::string& folder, int depth)
{
    const std::string_view trimmed = trimFolder(folder);
    std::vector<std::string> found;
    std::string relative;
    for (const auto& [name, info] : index)
        if (matchFolder(name, trimmed, depth, relative))
            found.push_back(relative);
    for (const std::string& name : found)
        callback(name);
}

std::string VirtualFileSystem::scrambleName(std::string_view name, std::uint32_t key)
{
    std::string out(name);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<char>(static_cast<unsigned char>(out[i]) ^ ((key >> (8 * (i % 4))) & 0xFFu));
    return out;
}

namespace
{
/** One of Marsaglia's multiply-with-carry generators, x' = a * (x mod 2^16) + (x >> 16), with
    m advances done at once. On [0, p], p = a * 2^16 - 1, one advance is multiplication by a
    modulo p (0 and p are fixed points), so m advances are one multiplication by a^m mod p. */
class MultiplyWithCarry
{
public:
    explicit constexpr MultiplyWithCarry(std::uint32_t multiplier)
        : a(multiplier), p(static_cast<std::uint64_t>(multiplier) * 65536u - 1u)
    {
        std::uint64_t power = 1;
        for (auto& entry : powers)
        {
            entry = power;
            power = power * a % p;
        }
    }

    [[nodiscard]] constexpr std::uint32_t step(std::uint32_t x) const noexcept { return a * (x & 0xFFFFu) + (x >> 16); }

    [[nodiscard]] std::uint32_t advance(std::uint32_t x, unsigned count) const noexcept
    {
        while (count > 0 && x > p) // values above p enter [0, p] within a few single steps
        {
            x = step(x);
            --count;
        }
        if (count == 0 || x == 0 || x == p)
            return x;
        return static_cast<std::uint32_t>(x * powers[count] % p);
    }

private:
    std::uint32_t a;
    std::uint64_t p;
    std::array<std::uint64_t, 256> powers{}; // a^k mod p for k advances, k = 0..255
};

constexpr MultiplyWithCarry kHighGenerator(36969u);
constexpr MultiplyWithCarry kLowGenerator(18000u);
} // namespace

std::array<std::uint8_t, 256> VirtualFileSystem::buildPermutation(std::string_view name, std::uint32_t size)
{
    std::array<std::uint8_t, 256> table{};
    for (int i = 0; i < 256; ++i)
        table[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    const auto n = static_cast<std::uint32_t>(name.size());
    if (n == 0)
        return table;
    std::uint32_t h = size != 0 ? size : n;
    std::uint32_t l = n + kPermutationSeedOffset;
    for (std::uint32_t i = 0; i < 1024; ++i)
    {
        const auto steps = static_cast<unsigned char>(name[i % n]);
        h = kHighGenerator.advance(h, steps);
        l = kLowGenerator.advance(l, steps);
        std::swap(table[h & 255u], table[l & 255u]);
    }
    return table;
}

std::array<std::uint8_t, 256> VirtualFileSystem::invertPermutation(const std::array<std::uint8_t, 256>& table)
{
    std::array<std::uint8_t, 256> inverse{};
    for (int i = 0; i < 256; ++i)
        inverse[table[static_cast<std::size_t>(i)]] = static_cast<std::uint8_t>(i);
    return inverse;
}

void VirtualFileSystem::xorBytes(std::uint8_t* buffer, std::size_t length) noexcept
{
    for (std::size_t i = 0; i < length; ++i)
        buffer[i] ^= kDataKey;
}

void VirtualFileSystem::substituteBytes(std::uint8_t* buffer, std::size_t length,
                                        const std::array<std::uint8_t, 256>& table) noexcept
{
    for (std::size_t i = 0; i < length; ++i)
        buffer[i] = table[buffer[i]];
}

bool VirtualHandle::open(const std::string& name, unsigned /*flags*/)
{
    close();
    VirtualFileSystem::EntryInfo info;
    if (!fileSystem->getEntryInfo(name, info))
        return false;
    if (isPermuteOnly(info.flags) && name.empty())
        return false; // the substitution table needs at least one name byte
    flags = info.flags;
    dataOffset = info.dataOffset;
    size = std::max<std::int32_t>(info.size, 0);
    position = 0;
    stream = Tolvane::openRegularFile(fileSystem->getPath(), "rb");
    if (stream == nullptr)
        return false;
    if (::fseeko(stream, dataOffset, SEEK_SET) != 0)
    {
        close();
        return false;
    }
    if (isPermuteOnly(flags))
        inverse = VirtualFileSystem::invertPermutation(
            VirtualFileSystem::buildPermutation(name, static_cast<std::uint32_t>(size)));
    return true;
}

void VirtualHandle::close()
{
    if (stream != nullptr)
    {
        std::fclose(stream);
        stream = nullptr;
    }
}

bool VirtualHandle::seek(std::int32_t offset, int origin)
{
    std::int64_t target = position;
    switch (origin)
    {
        case 0: target = std::min<std::int64_t>(offset, size); break;
        case 1: target = position + offset; break;
        case 2: target = static_cast<std::int64_t>(size) - offset; break;
        default: return stream != nullptr;
    }
    position = std::clamp<std::int64_t>(target, 0, size);
    if (stream == nullptr)
        return false;
    (void)::fseeko(stream, dataOffset + position, SEEK_SET);
    return true;
}

std::size_t VirtualHandle::read(void* buffer, std::size_t elementSize, std::size_t count)
{
    if (stream == nullptr || elementSize == 0)
        return 0;
    const std::int64_t remaining = std::max<std::int64_t>(static_cast<std::int64_t>(size) - position, 0);
    const std::size_t elements = std::min<std::size_t>(count, static_cast<std::size_t>(remaining) / elementSize);
    const std::size_t got = std::fread(buffer, 1, elements * elementSize, stream);
    position += static_cast<std::int64_t>(got);
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    if (flags & VirtualFileSystem::ScrambleXor)
        VirtualFileSystem::xorBytes(bytes, got);
    else if (flags & VirtualFileSystem::ScramblePermute)
        VirtualFileSystem::substituteBytes(bytes, got, inverse);
    return got / elementSize;
}
} // namespace Znt

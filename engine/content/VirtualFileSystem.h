#pragma once

#include "engine/content/FileSystem.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>

namespace Znt
{
/** The packed data container ("data.zntz" and further ".zntz" packs) as a read-only file system
    that entries can be appended to.

    File layout, little-endian: a 48-byte header ("!ZNT", version 1, then zeros), then entries
    back to back: key (u32), 4 reserved bytes, check = key ^ kEntryCheck (u32), name length N
    (u16), the name XORed with key byte (i mod 4), the flags byte, data size S (u32), S data
    bytes stored as the flags say.

    The index is read once at construction and changes only by appends through this object.
    A damaged file gives the entries read before the damage; an entry whose size is negative or
    whose data run past the end of the file ends the index, and getIndexDamage() says where; so
    does a name past the first kMaxEntries (each held costs several times the bytes its entry
    takes in the file).
    Appending requires a file that already starts with a container header (createContainer
    makes one). */
class VirtualFileSystem : public FileSystem
{
public:
    /** Entry flag bits. With both set, only the XOR applies. */
    enum ScrambleFlags : std::uint8_t
    {
        ScrambleXor = 1,     ///< every data byte XOR kDataKey
        ScramblePermute = 2, ///< every data byte through the entry's substitution table
    };

    /** Where an entry's data lie. */
    struct EntryInfo
    {
        std::uint8_t flags = 0;      ///< ScrambleFlags as stored
        std::int64_t dataOffset = 0; ///< absolute file offset of the first data byte
        std::int32_t size = 0;       ///< data size in bytes, 0..2^31-1
    };

    static constexpr std::size_t kHeaderSize = 48;
    static constexpr char kMagic[4] = {'!', 'Z', 'N', 'T'};
    static constexpr std::uint32_t kVersion = 1;
    /** key XOR check of every valid entry. */
    static constexpr std::uint32_t kEntryCheck = 0x7C3B91E5u;
    /** XOR byte of ScrambleXor data. */
    static constexpr std::uint8_t kDataKey = 0xA7u;
    /** Added to the name length to seed the second generator of the substitution table. */
    static constexpr std::uint32_t kPermutationSeedOffset = 0x2F6D3B19u;
    /** Longest entry name (16-bit length field). */
    static constexpr std::size_t kMaxNameLength = 0xFFFFu;
    /** Names the index holds at most (a content pack holds a few thousand). */
    static constexpr std::size_t kMaxEntries = std::size_t{1} << 20;

    /** Reads the index of the container at path. A file that does not open or has no magic gives
        an empty, still valid, file system. */
    explicit VirtualFileSystem(std::string path);

    /** Always a new VirtualHandle. */
    [[nodiscard]] Handle* createHandle() override;
    /** False: entries are never removed. */
    bool removeFile(const std::string&) override { return false; }
    /** False: entries are never renamed. */
    bool renameFile(const std::string&, const std::string&) override { return false; }
    /** Appends the whole source as an entry named name with flags (destination ignored). False,
        with the file left as it was, when the file is not a container, the name is empty,
        leaves the root, is longer than kMaxNameLength, a permuted entry would have an empty
        name, the source is 2^31 bytes or more, or the source delivers less than it reported. */
    bool writeFileFromHandle(Handle& source, const std::string& name, std::uint8_t flags,
                             Handle* destination) override;
    /** Index names below folder in ascending byte order. */
    void enumerateFiles(const EnumerateCallback& callback, const std::string& folder, int depth) override;
    /** The index holds exactly this name. */
    [[nodiscard]] bool isFile(const std::string& name) override { return index.count(name) != 0; }
    [[nodiscard]] bool isHidden(const std::string&) override { return false; }
    /** True; the container has no folders, only names with slashes. */
    bool createDirectory(const std::string&) override { return true; }
    [[nodiscard]] std::string getPath() const override { return path; }
    /** The entry's stored size from the index. */
    [[nodiscard]] std::int64_t statedSize(const std::string& name) override
    {
        EntryInfo info;
        return getEntryInfo(name, info) ? info.size : -1;
    }

    /** Looks a name up exactly; false when absent. */
    bool getEntryInfo(const std::string& name, EntryInfo& info) const;
    /** Number of indexed entries. */
    [[nodiscard]] std::size_t entryCount() const noexcept { return index.size(); }

    /** Why the index ended before the end of the file, naming the entry and its file offset
        ("the file ends inside the data of entry "a.txt" at offset 48: 10 of 1000 bytes
        there"); empty when the index reached the end of the file whole. */
    [[nodiscard]] const std::string& getIndexDamage() const noexcept { return damage; }
    /** getIndexDamage(). */
    [[nodiscard]] std::string getDamage() const override { return damage; }

    /** Writes an empty container header to path, replacing any file there only once the header
        is complete (temporary file renamed over it). True when the header was written. */
    static bool createContainer(const std::string& path);

    /** name with byte i XORed with key byte (i mod 4), lowest byte first; the same call unscrambles. */
    [[nodiscard]] static std::string scrambleName(std::string_view name, std::uint32_t key);
    /** The entry substitution table of a name and data size (identity for an empty name). */
    [[nodiscard]] static std::array<std::uint8_t, 256> buildPermutation(std::string_view name, std::uint32_t size);
    /** U with U[T[i]] = i. */
    [[nodiscard]] static std::array<std::uint8_t, 256> invertPermutation(const std::array<std::uint8_t, 256>& table);
    /** XORs each byte with kDataKey. */
    static void xorBytes(std::uint8_t* buffer, std::size_t length) noexcept;
    /** Replaces each byte b by table[b]. */
    static void substituteBytes(std::uint8_t* buffer, std::size_t length,
                                const std::array<std::uint8_t, 256>& table) noexcept;

private:
    void readIndex();

    std::string path;
    std::map<std::string, EntryInfo> index;
    std::string damage;
};

/** One entry of a container, read through its own stream on the container file. Never writes. */
class VirtualHandle : public FileSystem::Handle
{
public:
    explicit VirtualHandle(VirtualFileSystem& owner) : fileSystem(&owner) {}
    ~VirtualHandle() override { close(); }
    VirtualHandle(const VirtualHandle&) = delete;
    VirtualHandle& operator=(const VirtualHandle&) = delete;

    /** Opens the entry of exactly this name (flags ignored: always read-only). False when absent,
        when the container file does not open, or for a permuted entry with an empty name. */
    bool open(const std::string& name, unsigned flags) override;
    void close() override;
    /** origin 0: offset; 1: position + offset; 2: size - offset; clamped to 0..size. Result:
        whether the entry is open. */
    bool seek(std::int32_t offset, int origin) override;
    /** Reads whole elements up to the end of the entry, unscrambled. */
    std::size_t read(void* buffer, std::size_t elementSize, std::size_t count) override;
    /** 0: containers are written only by appending whole entries. */
    std::size_t write(const void*, std::size_t, std::size_t) override { return 0; }
    [[nodiscard]] std::int64_t tell() override { return position; }
    [[nodiscard]] bool isEof() override { return position >= size; }

private:
    VirtualFileSystem* fileSystem;
    std::FILE* stream = nullptr;
    std::uint8_t flags = 0;
    std::int64_t dataOffset = 0;
    std::int32_t size = 0;
    std::int64_t position = 0;
    std::array<std::uint8_t, 256> inverse{};
};
} // namespace Znt

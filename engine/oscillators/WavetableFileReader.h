#pragma once

#include "engine/oscillators/WavetableSlot.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Znt
{
class FileSystem;
class IModuleHost;
class ZntProject;
} // namespace Znt

namespace Znt::Osc
{
/** A content pack as the wavetable oscillator sees it: its four-character id and its file
    system. */
struct WavetableContentPack
{
    std::string id;
    std::shared_ptr<FileSystem> fileSystem;
};

/** Where wavetable files come from: the project's content packs and, for an oscillator in an
    instrument, the instrument's current pack. Installed once by whoever loads the project. */
struct WavetableContent
{
    /** In project order; the first is the main content pack. */
    std::vector<WavetableContentPack> packs;
    /** The current content pack of an oscillator's instrument, or null (may be empty). */
    std::function<std::shared_ptr<FileSystem>(IModuleHost* host)> instrumentPack;
};

/** Reads wavetable files out of content packs for WavetableSlot::setWavetable.

    ".znts" route: backslashes become '/'; a leading "<ABCD>/" names the pack with id ABCD
    (and is removed), any other path belongs to the main pack; when that pack has no such file
    the instrument's current pack is tried. Plain audio (WAV, FLAC): the main pack, path as
    given. Every path must stay inside its pack: absolute paths, ".." components and NUL bytes
    are refused before any file system sees them, and so are files larger than maxFileBytes.
    Main thread only. */
class WavetableFileReader
{
public:
    /** Largest wavetable file read (a 256 x 4096 mono table in 64-bit floats is 8 MiB). */
    static constexpr std::int64_t maxFileBytes = std::int64_t{128} << 20;
    /** The folder of the system wavetables in the main pack. */
    static constexpr const char* systemWavetablesFolder = "wavetables/";

    /** content: the packs to read from; instrumentPack: the instrument's pack or null. */
    WavetableFileReader(std::shared_ptr<const WavetableContent> content, std::shared_ptr<FileSystem> instrumentPack);

    /** The process-wide content (empty until installed). Main thread. */
    static void setContent(std::shared_ptr<const WavetableContent> content);
    /** The content of a loaded project: its packs in project order (the main pack first), then
        the user's own pack as "HOME", each on a file system of its own opened on the pack's
        path (so a pack's rescan, or the project going, leaves it valid); a pack that does not
        open is left out. An oscillator's instrument pack is the pack its instrument's current
        preset came from (IModuleHost::getCurrentContentPackId). Main thread. */
    [[nodiscard]] static std::shared_ptr<const WavetableContent> contentOfProject(const ZntProject& project);
    [[nodiscard]] static std::shared_ptr<const WavetableContent> getContent();
    /** A reader over the process-wide content for an oscillator of host (may be null). */
    [[nodiscard]] static WavetableFileReader forHost(IModuleHost* host);

    /** The bytes of the file path names on the given route, or nothing when it is missing,
        unreadable, too large or outside its pack. */
    [[nodiscard]] std::optional<std::vector<std::uint8_t>> read(const std::string& path, bool sampleFileRoute) const;

    /** read() in the form WavetableSlot::setWavetable takes (the reader is copied in). */
    [[nodiscard]] WavetableSlot::FileReader asFileReader() const;

    /** ".znts" files (exact case) below "wavetables/" of the main pack at any depth, relative
        to that folder, in ascending byte order. Empty without a main pack. */
    [[nodiscard]] std::vector<std::string> findSystemWavetables() const;

    /** The pack a ".znts" path belongs to, with the pack prefix removed from path; null for a
        prefix that names no pack. */
    [[nodiscard]] FileSystem* resolvePack(std::string& path) const;

private:
    [[nodiscard]] FileSystem* mainPack() const;
    [[nodiscard]] static std::optional<std::vector<std::uint8_t>> readFile(FileSystem& fileSystem, const std::string& path);

    std::shared_ptr<const WavetableContent> content;
    std::shared_ptr<FileSystem> instrumentPack;
};
} // namespace Znt::Osc

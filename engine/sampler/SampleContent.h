#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Znt
{
class FileSystem;

/** A content pack as the sampler sees it: its four-character id ("" for the main pack) and its
    file system, shared so that a background load keeps it alive. */
struct SamplePack
{
    std::string id;
    std::shared_ptr<FileSystem> fileSystem;
};

/** Path rules for samples named by content (presets, scripts, paths recorded in ".znts" files).
    Every path is read through its pack's file system and stays inside its root. */
namespace SamplePaths
{
/** Largest sample file read (a 10-minute stereo 24-bit WAV at 96 kHz is about 330 MiB; the
    readers' sample limit refuses far less, this only bounds the bytes read before that). */
inline constexpr std::int64_t maxFileBytes = std::int64_t{512} << 20;

/** Splits a leading "<ABCD>:" pack prefix off path into id; false (path unchanged, id empty)
    when there is none. */
bool splitPackPrefix(std::string& path, std::string& id);

/** Why path may not be read ("" when it may): empty, absolute, with a ".." component or a NUL
    byte. A pack prefix must already be removed. */
[[nodiscard]] std::string refusal(std::string_view path);

/** Reads the whole file path of pack into bytes; false with a one-line reason on a refused
    path, a missing pack or file, an empty file or one larger than maxFileBytes. */
bool readFile(const SamplePack& pack, const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error);
} // namespace SamplePaths
} // namespace Znt

#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace Tolvane
{
/** The most a reader of a whole content file (a skin's text, image or font) takes unless it
    states a smaller limit: as much as any JSON file. */
inline constexpr std::size_t kMaxContentFileBytes = 256u * 1024u * 1024u;

/** Opens path with a stdio mode ("rb", "r+b", "wb", "w+b" ...) only when it is a regular file (or
    a link to one), or, for a mode that creates, when nothing is there yet. A FIFO, device, socket
    or folder is refused without blocking: it is looked at before it is opened, opened with
    O_NONBLOCK and looked at again through the open descriptor (a FIFO would wait for a writer,
    a device might never end). Null on failure, with why set when given ("is a FIFO, not a
    regular file", or the system's text). Any thread but the audio thread. */
[[nodiscard]] std::FILE* openRegularFile(const std::string& path, const char* mode, std::string* why = nullptr);

/** openRegularFile for the entry name of the open folder folder, never through a link: a name
    that is a link (one swapped in after the caller looked) is refused ("is a link"), so the
    file that opens is the one in that folder. */
[[nodiscard]] std::FILE* openRegularFileAt(int folder, const std::string& name, const char* mode,
                                           std::string* why = nullptr);

/** Reads the whole of the regular file at path (opened as openRegularFile does) into out, up to
    maxBytes bytes. False with why set ("is larger than N bytes", "is a FIFO, not a regular
    file", the system's text) when it is no regular file, cannot be read or is larger; out is
    then empty. */
bool readRegularFile(const std::string& path, std::size_t maxBytes, std::string& out, std::string* why = nullptr);

/** What a file of mode bits mode is, for messages: "a FIFO", "a device", "a socket", "a folder",
    "a regular file" or "a special file". */
[[nodiscard]] const char* fileKindName(unsigned mode) noexcept;
} // namespace Tolvane

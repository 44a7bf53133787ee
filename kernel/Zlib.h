#pragma once

#include <cstddef>
#include <string>

namespace Tolvane
{
/** Largest inflated size accepted by default: a state, preset or description is far smaller,
    and a crafted stream must not exhaust memory. */
inline constexpr std::size_t kMaxInflatedSize = 256u * 1024u * 1024u;

/** Deflates data into a zlib stream (RFC 1950: 2-byte header, first byte 'x', Adler-32 trailer).
    Returns false only when zlib fails. */
[[nodiscard]] bool zlibCompress(const void* data, std::size_t size, std::string& out, int level = 6);

/** Inflates a complete zlib stream into out. Fails (false, out cleared) on a corrupt or
    truncated stream or when the result would exceed maxSize bytes. */
[[nodiscard]] bool zlibInflate(const void* data, std::size_t size, std::string& out,
                               std::size_t maxSize = kMaxInflatedSize);
} // namespace Tolvane

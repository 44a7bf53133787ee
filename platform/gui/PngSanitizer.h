#pragma once

#include <cstddef>
#include <string>

namespace Vgui
{
/** Checks PNG bytes completely before any decoder sees them, and rebuilds them in a minimal
    form (IHDR, PLTE, tRNS, one IDAT, IEND) that the decoder accepts without error paths.
    The raster backend's PNG reader crashes on some damaged files (truncated data, bad
    lengths), so skins and panels never hand it unchecked bytes.

    Checked: signature, chunk lengths and CRCs, a valid header (at most 16384 x 16384 pixels and
    64 megapixels), the palette rules, the image data inflating to exactly the rows the header
    implies with valid filter bytes, and an IEND. False with a reason otherwise. */
bool sanitizePng(const void* bytes, std::size_t size, std::string& cleaned, std::string* why = nullptr);
} // namespace Vgui

#pragma once

#include "dsp/blocks/content/Sample.h"

#include <string_view>

namespace Olvex::J5M
{
class ContentCache;

/** Pro Tools regions mixed into one float sample: the description's first line is byte 0x01,
    the rate and the name of the file to create; each further line "start first end", a tab and
    the mono source file. Files marked ".L."/".Ls." and ".R."/".Rs." (or a line repeated with the
    same numbers) make a stereo result. */
class ProToolsRegion : public Sample
{
public:
    /** Parses and renders; a rate below 40000, no lines or a timeline above 1000 seconds leave it
        without frames. Lines with negative numbers or an end before the first frame are skipped. */
    ProToolsRegion(ContentCache& cache, std::string_view description);

    /** The name from the first line. */
    [[nodiscard]] const std::string& outputName() const noexcept { return name; }

private:
    std::string name;
};

/** Renders a region description into a WAV file in the session folder ("%Session" of the
    cache's path handler) and answers it as an item (shared with share), or null. The name must
    be a single path component of a file name ("/", "\\", "..", control bytes and paths of more
    than 1023 bytes are refused with the level-0 message). */
J5ContentItem* renderPtRegions(ContentCache& cache, std::string_view description, bool share);
} // namespace Olvex::J5M

#pragma once

#include "dsp/blocks/content/SampleZoneList.h"

#include <cstdint>
#include <string>

namespace Olvex::J5M
{
class ContentCache;

/** A sample map read from SFZ text: "<group>" and "<region>" headers with the keys key, lokey,
    hikey, lovel, hivel, pitch_keycenter, transpose (integers or note names), tune, volume,
    pitch_keytrack (decimals) and sample (a path, relative to the map's folder unless absolute).
    Samples load through the cache (shared); a sample that does not load removes only its zone;
    a sample path longer than 1023 bytes is refused. */
class SampleMapSFZ : public SampleMap
{
public:
    /** Parses size bytes of text (not kept: the map holds no data of its own). cache may be null
        (no zones then). */
    SampleMapSFZ(const char* path, const std::uint8_t* text, std::int32_t size, ContentCache* cache);

    SampleZone* findZone(int key, int velocity) override { return zones.find(key, velocity); }
    [[nodiscard]] bool hasZones() const noexcept { return zones.first() != nullptr; }
    [[nodiscard]] const SampleZoneList& getZones() const noexcept { return zones; }

    /** "c4" is 60, "a3" 57, "c-1" 0; a bare number is itself. Reads from text, stops at the first
        other character (end excluded). */
    static int parseNote(const char* text, const char* end) noexcept;

private:
    SampleZoneList zones;
};
} // namespace Olvex::J5M

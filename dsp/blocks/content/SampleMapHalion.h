#pragma once

#include "dsp/blocks/content/SampleZoneList.h"

#include <cstdint>

namespace Olvex::J5M
{
class ContentCache;

/** A sample map read from a HALion program file (".fxp" whose program chunk holds "HaPa" data):
    one zone per "HaSm" record. Every field is read inside its record and the file; a record that
    does not hold what it claims drops its zone. Samples are searched in four places beside the
    program file, starting with the place that worked last. */
class SampleMapHalion : public SampleMap
{
public:
    /** Parses size bytes of the file (not kept). cache may be null (no zones then). */
    SampleMapHalion(const char* path, const std::uint8_t* bytes, std::int32_t size, ContentCache* cache);

    SampleZone* findZone(int key, int velocity) override { return zones.find(key, velocity); }
    [[nodiscard]] bool hasZones() const noexcept { return zones.first() != nullptr; }
    [[nodiscard]] const SampleZoneList& getZones() const noexcept { return zones; }

    /** Writes the zone count, each zone as a 40-byte image (references written as 0) and the
        sample bytes of each zone, replacing path whole. False for a map without zones or when the
        file could not be written. */
    bool writeDump(const char* path) const;

    /** The candidate (0..3) that found the last sample; kept for the whole process. */
    static int lastCandidate() noexcept;
    static void resetLastCandidate() noexcept;

private:
    SampleZoneList zones;
};
} // namespace Olvex::J5M

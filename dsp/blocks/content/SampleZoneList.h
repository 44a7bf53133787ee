#pragma once

#include "dsp/blocks/content/Sample.h"

#include <map>
#include <string>
#include <string_view>

namespace Olvex::J5M
{
/** The owned zones of a sample map, sorted by loKey x 128 + loVel; a zone goes behind every zone
    whose key is equal or lower, so of two equal zones the first inserted is found first. Each
    zone holds one reference on its sample. */
class SampleZoneList
{
public:
    SampleZoneList() = default;
    /** Releases every zone's sample and frees the zones. */
    ~SampleZoneList();

    SampleZoneList(const SampleZoneList&) = delete;
    SampleZoneList& operator=(const SampleZoneList&) = delete;

    /** Takes zone (allocated with new) into the list. */
    void insert(SampleZone* zone) noexcept;
    /** The first zone with loKey <= key <= hiKey and loVel <= velocity <= hiVel, or null. */
    [[nodiscard]] SampleZone* find(int key, int velocity) const noexcept;
    [[nodiscard]] SampleZone* first() const noexcept { return head; }
    [[nodiscard]] int count() const noexcept;

private:
    SampleZone* head = nullptr;
    /** The last zone of each key in the list, so an insertion finds its place without walking
        the list (a map of 300,000 regions took over a minute). Emptied and left unused once an
        entry could not be made: the walk from the head finds the same place. */
    std::map<int, SampleZone*> lastOfKey;
    bool walkOnly = false;
};

/** The folder of a map file: its path cut after the last '/' or '\\' (empty without one). */
std::string contentDirectoryOf(const char* path);
/** A path beginning with '/' or '\\', or with a byte from 'A' up followed by ':'. */
bool isAbsoluteContentPath(std::string_view path) noexcept;

/** Paths longer than this are refused by the sample maps and the region renderer. */
constexpr std::size_t maxContentPathBytes = 1023;
} // namespace Olvex::J5M

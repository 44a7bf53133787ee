#include "dsp/synths/patch/J5PartList.h"

namespace Olvex::J5M
{
bool isValidPartSlice(const xvDSP* owner, const void* list, std::int64_t size) noexcept
{
    if (!list || size < static_cast<std::int64_t>(sizeof(J5PartEntry)) || size % static_cast<std::int64_t>(sizeof(J5PartEntry)) != 0)
        return false;
    const auto* entries = static_cast<const J5PartEntry*>(list);
    const std::int64_t available = size / static_cast<std::int64_t>(sizeof(J5PartEntry)) - 1;
    const J5PartEntry& header = entries[0];
    if (!header.part || header.part->node != owner || header.nestedCount < 0 || header.nestedCount > available)
        return false;
    for (std::int32_t j = 1; j <= header.nestedCount; ++j)
    {
        const std::int32_t n = entries[j].nestedCount;
        if (n < 0 || static_cast<std::int64_t>(j) + n > header.nestedCount)
            return false;
    }
    return true;
}

void renderPartEntry(float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset, const J5PartEntry* entry,
                     bool anySoloed) noexcept
{
    if (!entry || !entry->part || !entry->part->node || entry->part->muted || (anySoloed && !entry->part->soloed))
        return;
    entry->part->node->process(out, out, frames, flags, offset);
}

void deliverToNested(const J5PartEntry* entry, const xvEvent* event) noexcept
{
    if (!entry || !event)
        return;
    for (std::int32_t j = 1; j <= entry->nestedCount;)
    {
        const J5PartEntry* child = entry + j;
        if (const J5PartRecord* part = child->part)
        {
            if (!part->muted && part->takesEvents && part->node)
                part->node->processEvent(event);
            else if (part->muted && part->category == 1)
                deliverToNested(child, event);
        }
        j += 1 + (child->nestedCount > 0 ? child->nestedCount : 0);
    }
}
} // namespace Olvex::J5M

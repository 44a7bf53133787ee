#include "dsp/synths/voices/J5MidiPart.h"

namespace Olvex::J5M
{
J5MidiPart::J5MidiPart(xvDSP_Parent* parentNode, xvStreamInfo* info) : xvDSP(parentNode, info)
{
    patchHost = J5PatchHost::get(parentNode);
    if (parentNode)
        soloFlag = static_cast<const std::uint8_t*>(parentNode->getData(J5PatchHost::soloKey, nullptr));
}

J5MidiPart::~J5MidiPart() = default;

bool J5MidiPart::setData(std::int32_t key, const void* data, std::int64_t size)
{
    if (key != childListKey || !isValidPartSlice(this, data, size))
        return false;
    childList = static_cast<const J5PartEntry*>(data);
    return true;
}

void J5MidiPart::process(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    (void)in;
    if (!childList)
        return;
    const std::int32_t count = childList->nestedCount;
    for (std::int32_t j = 1; j <= count;)
    {
        const J5PartEntry* child = childList + j;
        if (patchHost)
            patchHost->processPart(out, frames, flags, offset, child);
        else
            renderPartEntry(out, frames, flags, offset, child, false);
        j += 1 + child->nestedCount;
    }
}

bool J5MidiPart::deliver(const xvEvent* event) noexcept
{
    if (!childList)
        return false;
    const bool anySoloed = soloFlag && *soloFlag != 0;
    const std::int32_t count = childList->nestedCount;
    for (std::int32_t j = 1; j <= count;)
    {
        const J5PartEntry* child = childList + j;
        j += 1 + child->nestedCount;
        const J5PartRecord* part = child->part;
        if (!part || !part->node || !part->takesEvents)
            continue;
        if (part->muted)
        {
            if (part->category == 1)
            {
                if (patchHost)
                    patchHost->deliverNested(child, event);
                else
                    deliverToNested(child, event);
            }
            continue;
        }
        if (!anySoloed || part->soloed || part->category == 0)
            part->node->processEvent(event);
    }
    return true;
}

int J5MidiPart::processEvent(const xvEvent* event) noexcept { return deliver(event) ? 1 : 0; }
} // namespace Olvex::J5M

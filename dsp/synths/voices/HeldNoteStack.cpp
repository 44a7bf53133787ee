#include "HeldNoteStack.h"

namespace Olvex::J5M
{
void HeldNoteStack::remove(std::int32_t key) noexcept
{
    if (key < 0 || key > 255)
        return;
    for (int i = 0; i < held; ++i)
        if (entries[i].data1 == key)
        {
            --held;
            for (int j = i; j < held; ++j)
                entries[j] = entries[j + 1];
            return;
        }
}

bool HeldNoteStack::push(const xvEvent* event) noexcept
{
    if (!event)
        return false;
    remove(event->data1);
    if (held == capacity)
    {
        held = capacity - 1;
        for (int j = 0; j < held; ++j)
            entries[j] = entries[j + 1];
    }
    entries[held++] = *event;
    const std::uint8_t key = event->data1;
    switch (mode)
    {
    case first:
        return held == 1;
    case lowest:
        for (int i = 0; i < held - 1; ++i)
            if (entries[i].data1 < key)
                return false;
        return true;
    case highest:
        for (int i = 0; i < held - 1; ++i)
            if (entries[i].data1 > key)
                return false;
        return true;
    default:
        return true;
    }
}

const xvEvent* HeldNoteStack::release(std::int32_t key) noexcept
{
    remove(key);
    if (held == 0)
        return nullptr;
    switch (mode)
    {
    case first:
        return &entries[0];
    case lowest:
    case highest:
    {
        int best = 0;
        for (int i = 1; i < held; ++i)
            if (mode == lowest ? entries[i].data1 < entries[best].data1 : entries[i].data1 > entries[best].data1)
                best = i;
        return &entries[best];
    }
    default:
        return &entries[held - 1];
    }
}

const xvEvent* HeldNoteStack::entryAt(std::int32_t index) const noexcept
{
    return index >= 0 && index < held ? &entries[index] : nullptr;
}
} // namespace Olvex::J5M

#include "engine/modules/ZntMidiPlayersStack.h"

namespace Znt
{
bool ZntMidiPlayersStack::passThrough(const List& players, const VstMidiEvent& event, std::size_t from) noexcept
{
    for (std::size_t i = from; i < players.size(); ++i)
    {
        ZntMidiPlayer* player = players[i];
        if (player->isBypassed())
            continue;
        if (!player->processMidiEvent(event))
            return false;
    }
    return true;
}

bool ZntMidiPlayersStack::processMidi(const VstMidiEvent& event, int firstIndex, bool* pendingScheduled) noexcept
{
    auto list = read();
    const std::size_t count = list ? list->size() : 0;
    if (firstIndex < 0)
        firstIndex = 0;
    if (static_cast<std::size_t>(firstIndex) >= count)
    {
        if (pendingScheduled != nullptr)
            *pendingScheduled = false;
        return true;
    }
    const bool passed = passThrough(*list, event, static_cast<std::size_t>(firstIndex));
    if (pendingScheduled != nullptr)
    {
        *pendingScheduled = false;
        for (std::size_t i = static_cast<std::size_t>(firstIndex); i < count; ++i)
        {
            ZntMidiPlayer* player = (*list)[i];
            if (!player->isBypassed() && player->hasEvents())
            {
                *pendingScheduled = true;
                break;
            }
        }
    }
    return passed;
}

bool ZntMidiPlayersStack::popNextScheduledEvent(VstMidiEvent& event, int& playerIndex, int frameLimit) noexcept
{
    playerIndex = -1;
    auto list = read();
    if (!list)
        return false;
    // An event a later player swallows is taken and the search goes on: the owner stops at the
    // first false, so it must mean that nothing below the limit is left.
    while (true)
    {
        int found = -1;
        int limit = frameLimit;
        for (std::size_t i = 0; i < list->size(); ++i)
        {
            ZntMidiPlayer* player = (*list)[i];
            if (player->isBypassed())
                continue;
            VstMidiEvent* earliest = nullptr;
            if (player->peekEvent(&earliest) && earliest != nullptr && earliest->deltaFrames < limit)
            {
                event = *earliest;
                found = static_cast<int>(i);
                limit = earliest->deltaFrames;
            }
        }
        if (found < 0)
            return false;
        (*list)[static_cast<std::size_t>(found)]->popEvent();
        if (passThrough(*list, event, static_cast<std::size_t>(found) + 1))
        {
            playerIndex = found;
            return true;
        }
    }
}

bool ZntMidiPlayersStack::hasScheduledEventBefore(int frameLimit) noexcept
{
    auto list = read();
    if (!list)
        return false;
    for (ZntMidiPlayer* player : *list)
    {
        VstMidiEvent* earliest = nullptr;
        if (!player->isBypassed() && player->peekEvent(&earliest) && earliest != nullptr && earliest->deltaFrames < frameLimit)
            return true;
    }
    return false;
}

void ZntMidiPlayersStack::advanceTime(int frames) noexcept
{
    auto list = read();
    if (list)
        for (ZntMidiPlayer* player : *list)
            player->advanceTime(frames);
}
} // namespace Znt

#pragma once

#include "engine/modules/ZntMidiPlayer.h"
#include "engine/modules/ZntPluginRack.h"

namespace Znt
{
/** The rack of MIDI players of the instrument and of each layer. Its two operations run an
    event through the players in rack order; the owner delivers the event on (to the layers)
    only when they return true.

    Per block the owner calls renderAdding of every player that is not bypassed, then takes
    scheduled events with popNextScheduledEvent limited to the block's frame count, renders up
    to each event's time and delivers each event that passed, and finally calls advanceTime
    with the block's frame count. Audio thread: both run as one reader of the rack, without
    allocation. */
class ZntMidiPlayersStack : public ZntModuleStack<ZntMidiPlayer>
{
public:
    using ZntModuleStack<ZntMidiPlayer>::ZntModuleStack;

    /** Runs event through the players from firstIndex on, skipping bypassed ones; false when
        one swallowed it. pendingScheduled (may be null) is set true when a non-bypassed player
        from firstIndex on holds scheduled events. A firstIndex at or beyond the player count
        passes the event and reports none pending. */
    bool processMidi(const VstMidiEvent& event, int firstIndex, bool* pendingScheduled = nullptr) noexcept;

    /** Takes the earliest scheduled event below frameLimit over all non-bypassed players (ties
        go to the earlier player) into event, with its player's index in playerIndex (-1 when
        none), and runs it through the players after that one. An event a later player swallows
        is dropped and the next one taken, so false means that no event below frameLimit is
        left. */
    bool popNextScheduledEvent(VstMidiEvent& event, int& playerIndex, int frameLimit) noexcept;

    /** Whether a non-bypassed player holds a scheduled event below frameLimit (what
        popNextScheduledEvent would look for first), taking none. */
    [[nodiscard]] bool hasScheduledEventBefore(int frameLimit) noexcept;

    /** Moves every player's scheduled events frames earlier (end of a block). */
    void advanceTime(int frames) noexcept;

    /** Whether a block's players would change nothing: no player holds a scheduled event and
        every player that is not bypassed renders nothing (ZntMidiPlayer::rendersNothing). Then
        the owner may skip their render, the event search and advanceTime. */
    [[nodiscard]] bool isIdle() noexcept
    {
        // inline: a held layer asks before every one of its renders
        auto list = read();
        if (!list)
            return true;
        for (ZntMidiPlayer* player : *list)
            if (player->getNumEvents() != 0 || (!player->isBypassed() && !player->rendersNothing()))
                return false;
        return true;
    }

private:
    static bool passThrough(const List& players, const VstMidiEvent& event, std::size_t from) noexcept;
};
} // namespace Znt

#pragma once

#include "dsp/core/xvDSP.h"
#include "dsp/synths/patch/J5PatchHost.h"

#include <cstdint>

namespace Olvex::J5M
{
/** The base of the library's MIDI-generating parts: renders the parts nested under it through
    the patch's per-part processing and hands events down to them, honouring mute and solo.
    The patch hands over the child list with setData 'J5pc'. Audio thread for events and
    processing; the patch changes the list only between blocks. */
class J5MidiPart : public xvDSP
{
public:
    static constexpr std::int32_t childListKey = fourCC("J5pc");

    J5MidiPart(xvDSP_Parent* parent, xvStreamInfo* info);
    ~J5MidiPart() override;

    /** 'J5pc': the list (size: the whole slice in bytes) is taken only when its header entry
        names this node and every nested count fits the slice; anything else answers false and
        keeps the old list. Other keys answer false. */
    bool setData(std::int32_t key, const void* data, std::int64_t size) override;
    /** Each top-level child renders in place into out, in list order. */
    void process(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;
    /** Delivers to the children; false (1/0) while no child list is set. */
    int processEvent(const xvEvent* event) noexcept override;

    [[nodiscard]] const J5PartEntry* getChildList() const noexcept { return childList; }

protected:
    /** The event delivery of processEvent: muted MIDI parts pass events to their nested parts,
        muted others get nothing; with a part soloed only soloed children and category 0 get it. */
    bool deliver(const xvEvent* event) noexcept;

    J5PatchHost* patchHost = nullptr;
    const J5PartEntry* childList = nullptr;
    const std::uint8_t* soloFlag = nullptr;
};
} // namespace Olvex::J5M

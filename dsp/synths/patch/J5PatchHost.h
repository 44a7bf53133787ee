#pragma once

#include "dsp/core/xvDSP.h"
#include "dsp/synths/patch/J5PartList.h"
#include "dsp/synths/patch/J5PlaySettings.h"
#include "dsp/synths/patch/J5VoiceManager.h"

#include <cstdint>

namespace Olvex::J5M
{
class ContentCache;
class ModulatorParams;

/** The services a patch offers the nodes it owns: a parent answers getData('J5pp') with its
    J5PatchHost. Engines ask once at construction and keep the answer. */
class J5PatchHost : public J5VoiceHost
{
public:
    static constexpr std::int32_t key = fourCC("J5pp");
    /** Key of the patch's one-byte "any part soloed" flag. */
    static constexpr std::int32_t soloKey = 136;
    /** Patch parameters engines forward their bend ranges to (semitones / 24). */
    static constexpr std::int32_t bendRangeUpParameter = 26;
    static constexpr std::int32_t bendRangeDownParameter = 27;

    /** The parent's patch-host service, or null when it offers none. */
    static J5PatchHost* get(xvDSP_Parent* parent) noexcept
    {
        if (!parent)
            return nullptr;
        std::int64_t size = 0;
        return static_cast<J5PatchHost*>(const_cast<void*>(parent->getData(key, &size)));
    }

    /** Null while no content cache is linked: content is then missing and the engine silent. */
    [[nodiscard]] virtual ContentCache* getContentCache() noexcept = 0;
    /** One of the patch's own parameters (26/27: bend ranges). */
    virtual void setPatchParameter(std::int32_t index, float normalised) noexcept = 0;
    /** upper false: lower zone of `channels`; (false, 0) turns MPE off. */
    virtual void setMpeZone(bool upper, std::int32_t channels) noexcept = 0;
    virtual void setMpeBendRange(std::int32_t semitones) noexcept = 0;
    /** The node of part index, or null. */
    [[nodiscard]] virtual xvDSP* getPartNode(int index) noexcept = 0;
    /** The per-part processing a MIDI part runs for each of its children: renders the entry's
        part in place into out (the base: muted and solo rules, no fades). */
    virtual void processPart(float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset,
                             const J5PartEntry* entry) noexcept
    {
        renderPartEntry(out, frames, flags, offset, entry, false);
    }
    /** The patch's LFO parameter sets: LFO 2 when which is non-zero, else LFO 1; null for a host
        without them (engines then leave those LFOs silent). */
    [[nodiscard]] virtual ModulatorParams* getModulatorParams(int which) noexcept
    {
        (void)which;
        return nullptr;
    }
    /** The patch's own settings block, which a classic synth copies at construction until the
        patch hands it another ('J5ps'); null for a host without one (defaults apply). */
    [[nodiscard]] virtual const J5PlaySettings* getPlaySettings() noexcept { return nullptr; }
    /** The nested delivery past a muted MIDI part. */
    virtual void deliverNested(const J5PartEntry* entry, const xvEvent* event) noexcept { deliverToNested(entry, event); }
};
} // namespace Olvex::J5M

#pragma once

// The parts of a patch: the pass-through part node, the part slot that wraps one node with its
// name, flags, fade state and modulation slots, the process-wide type registry with the factory
// that fills it, and the 16-byte entry of the patch's flattened part list.

#include "dsp/core/xvDSP.h"
#include "dsp/synths/patch/J5PartList.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace Olvex::J5M
{
class J5Assignment;
class J5PartSlot;

/** Creates one node of a registered type with (parent, stream information). */
using J5PartCreator = xvDSP* (*)(xvDSP_Parent* parent, xvStreamInfo* info);

/** One row of the factory's registration table: a type name (also the name in saved patches),
    its creator (null while the type is not built in this library) and its category. */
struct J5PartType
{
    const char* name;
    J5PartCreator create;
    std::int32_t category;
};

/** Part categories: 0 container, 1 MIDI part, 2 synth engine, 3 note-driven audio processor,
    4 effect or pass-through part. No registered type is a container. */
namespace J5PartCategory
{
inline constexpr std::int32_t container = 0;
inline constexpr std::int32_t midiPart = 1;
inline constexpr std::int32_t synth = 2;
inline constexpr std::int32_t noteProcessor = 3;
inline constexpr std::int32_t effect = 4;
} // namespace J5PartCategory

/** Fade states of a part, run by the patch. */
namespace J5FadeState
{
inline constexpr std::int32_t on = 0;
inline constexpr std::int32_t fading = 1;
inline constexpr std::int32_t off = 2;
inline constexpr std::int32_t ready = 3;
} // namespace J5FadeState

/** One modulation slot of a part: the normalised value last set through the patch, and the
    relative assignments (linked through their slotNext, not owned) offsetting it. */
struct J5ModulationSlot
{
    float baseValue = 0.0f;
    J5Assignment* assignments = nullptr;
};

/** The record around one part node of a patch. It derives from the part record the MIDI parts
    read through 'J5pc' (node, category, muted, soloed, and takesEvents as the receives-notes
    byte), so a slot is handed to them as it stands. Owns its node (ended with release), its name
    and its modulation slots: parameter count + 2 records, the last two for mute and solo. */
class J5PartSlot : public J5PartRecord
{
public:
    J5PartSlot() noexcept;
    ~J5PartSlot();

    J5PartSlot(const J5PartSlot&) = delete;
    J5PartSlot& operator=(const J5PartSlot&) = delete;

    /** Replaces the name with a copy of text (null clears it). */
    void setName(const char* text);
    [[nodiscard]] const char* getName() const noexcept { return name; }
    /** Forgets the node without releasing it: the patch's own slot holds the patch itself. */
    void detachNode() noexcept { node = nullptr; }

    [[nodiscard]] J5ModulationSlot* slotFor(std::int32_t index) noexcept;
    [[nodiscard]] J5ModulationSlot* muteSlot() noexcept { return modulationSlots ? modulationSlots + parameterCount : nullptr; }
    [[nodiscard]] J5ModulationSlot* soloSlot() noexcept { return modulationSlots ? modulationSlots + parameterCount + 1 : nullptr; }
    [[nodiscard]] bool receivesNotes() const noexcept { return takesEvents != 0; }

    const char* typeName = nullptr;                 ///< the registry's string, not owned
    char* name = nullptr;                           ///< owned display name, or null
    std::int32_t fadeState = J5FadeState::ready;
    float fadeLevel = 1.0f;                         ///< share of the unprocessed input in the output
    J5ModulationSlot* modulationSlots = nullptr;    ///< owned, parameterCount + 2 records
    std::int32_t parameterCount = 0;                ///< the node's primary count
    std::uint8_t isMidiPart = 0;                    ///< categories 0 and 1
};

/** One entry of the patch's part list, 16 bytes (the layout is shared with nodes through
    'J5pc'): the part slot (null in the terminator), the owns byte, and how many of the
    following entries belong to this part. */
struct J5PartListEntry
{
    J5PartSlot* part = nullptr;
    std::uint8_t owns = 1;
    std::uint8_t reserved[3] = {};
    std::int32_t childCount = 0;

    J5PartListEntry() noexcept = default;
    /** Copies the slot and child count, keeps this entry's owns flag. */
    J5PartListEntry& operator=(const J5PartListEntry& other) noexcept
    {
        part = other.part;
        childCount = other.childCount;
        return *this;
    }
    J5PartListEntry(const J5PartListEntry&) = delete;
    /** Destroys the slot when it owns it. */
    ~J5PartListEntry() { destroy(); }
    void destroy() noexcept;
};
static_assert(sizeof(J5PartListEntry) == 16, "'J5pc' entries are 16 bytes");
static_assert(offsetof(J5PartListEntry, part) == 0 && offsetof(J5PartListEntry, owns) == 8 &&
              offsetof(J5PartListEntry, childCount) == 12);
static_assert(sizeof(J5PartEntry) == 16 && offsetof(J5PartEntry, nestedCount) == 12,
              "MIDI parts read the same entries as J5PartEntry");

/** The pass-through part: no parameters, writes no audio, so in place the signal passes by. */
class J5Part : public xvDSP
{
public:
    J5Part(xvDSP_Parent* parent, xvStreamInfo* info) noexcept;
    ~J5Part() override;

    /** Clears outputSilent when the input carries signal; otherwise leaves the word. */
    void process(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;

    // The process-wide registry and factory (main thread) ----

    /** Appends a type unless one with an equal name exists (its first creator and category stay). */
    static void registerType(const char* name, J5PartCreator create, int category);
    /** The category of the first entry with that name; -1 for an unknown or null name. */
    [[nodiscard]] static int getTypeCategory(const char* name);
    /** Registers only "J5Part" (category 4) and sets the flag of the full registration, which
        then never happens. Nothing in the library calls it. */
    static bool registerSelf();
    /** Fills the slot with a new node of the named type; the first call registers the whole
        table. An unknown name (or one without a creator) leaves the slot as it was. A throwing
        constructor passes its exception on, with the slot's type name already set. */
    static void createDSP(J5PartSlot& slot, const char* typeName, xvDSP_Parent* parent, xvStreamInfo* info);
    /** Builds the slot's modulation records from its node's current values and flags. */
    static void buildModulationSlots(J5PartSlot& slot);

    /** The 128 rows the factory registers, in order; rows whose type is not built in this
        library have a null creator (defined in J5PartTypes.cpp, a seam of its own). */
    [[nodiscard]] static std::span<const J5PartType> registrationTable() noexcept;
};
} // namespace Olvex::J5M

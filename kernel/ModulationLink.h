#pragma once

#include "kernel/LockFreePtrVectorPool.h"
#include "kernel/ModulationLinkModel.h"

#include <cstdint>
#include <memory>

namespace Tolvane
{
class ModulationSource;
class ModulationTarget;
class ModulationLinksModel;

/** A live link between one modulator voice (source) and one module voice (target).
    Records are recycled through the instrument's link pool; a record is either free in the
    pool (all fields empty) or bound, listed by its source and its target. */
struct ModulationLink
{
    ModulationSource* source = nullptr;
    ModulationTarget* target = nullptr;
    std::shared_ptr<ModulationLinkModel> model;
    ModulationLink* nextOfTarget = nullptr;
    ModulationLink* nextOfSource = nullptr;

    /** What the target's last pass read of this link: a pass that finds the same entry
        revision, the same source activity and an unmoved source (one that keeps its change
        serial) need not evaluate it again. */
    struct Reading
    {
        /** The serial of a source that keeps none: no source's serial reaches it. */
        static constexpr std::uint64_t kUnkept = ~std::uint64_t{0};
        std::uint64_t sourceSerial = kUnkept;
        std::uint32_t modelRevision = 0;
        std::int32_t parameter = -1; ///< the parameter it modulated; -1: it took no part (or none read yet)
        bool sourceActive = false;
    };
    Reading reading;

    ModulationLink() = default;
    ModulationLink(const ModulationLink&) = delete;
    ModulationLink& operator=(const ModulationLink&) = delete;
    ~ModulationLink();

    /** Binds this record (taken with source->popLinkRef()) to the entry `index` of linksModel:
        shares the entry, gives it a new link id and lists the record at the front of the source's
        and the target's lists. A parameter index outside the target's values (or above 127), an
        entry index outside the model, a source output outside 0..2^31-1 or a missing
        source/target binds nothing: the record goes back to the source's pool and false is
        returned. */
    bool bind(ModulationSource* source, ModulationTarget* target, ModulationLinksModel& linksModel, int index);

    /** Removes the record from its source (returning it to the pool) and from its target,
        restoring the target parameter when the last pass did not modulate it. */
    void unlink() noexcept;

    /** One link's contribution to a parameter's multiplier and offset accumulators. */
    void applyLink(float& multiplier, float& offset) const noexcept;

private:
    friend class ModulationTarget;
    void unlinkImpl(bool restoreTarget) noexcept;
};

/** The instrument's pool of link records, shared by the sources of one instrument. */
using ModulationLinkPool = LockFreePtrVectorPool<ModulationLink, DummyMutex>;
} // namespace Tolvane

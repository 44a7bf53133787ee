#pragma once

#include "dsp/core/xvDSP.h"

#include <cstdint>

namespace Olvex::J5M
{
/** What a patch answers the nodes it owns about their parts: which part a node is, and the value
    the patch reports for a part's parameter. A parent that is a patch answers getData(key) with
    it; any other parent answers null. Read on the thread that owns the patch's part list. */
class J5PartQueries
{
public:
    static constexpr std::int32_t key = fourCC("J5pq");

    virtual ~J5PartQueries() = default;

    /** The index of the part whose node is node, or -1. */
    [[nodiscard]] virtual int findPartOfNode(const xvDSP* node) const noexcept = 0;
    /** The patch's value of a part's parameter (mute and solo at their four-character codes). */
    [[nodiscard]] virtual float getPartParameter(int partIndex, std::int32_t index) const noexcept = 0;

    /** The parent's answer, or null when the parent is not a patch. */
    [[nodiscard]] static J5PartQueries* of(xvDSP_Parent* parent) noexcept
    {
        if (!parent)
            return nullptr;
        std::int64_t size = 0;
        return static_cast<J5PartQueries*>(const_cast<void*>(parent->getData(key, &size)));
    }
};
} // namespace Olvex::J5M

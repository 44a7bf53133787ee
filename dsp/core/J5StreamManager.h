#pragma once

#include "xvDSP.h"

#include <cstdint>

namespace Olvex::J5M
{
/** The host-side audio a patch offers the nodes it owns: the host's live input channels and its
    extra output buses, and the owner that hears transport requests ("play"). A parent answers
    getData('J5sm') with it; without one, nodes that use it stay inert. The patch model provides
    the implementation. */
class J5StreamManager
{
public:
    static constexpr std::int32_t key = fourCC("J5sm");

    virtual ~J5StreamManager() = default;

    /** The parent's stream manager, or null when it offers none. */
    static J5StreamManager* get(xvDSP_Parent* parent) noexcept
    {
        if (!parent)
            return nullptr;
        std::int64_t size = 0;
        return static_cast<J5StreamManager*>(const_cast<void*>(parent->getData(key, &size)));
    }

    /** The host's input channels for the current block; *count gets their number (0: none).
        Audio thread. */
    virtual float* const* getInputs(int* count) noexcept = 0;
    /** channels buffers of output bus index (0 = the first extra bus), or null. Audio thread. */
    virtual float* const* getOutputBus(int index, int channels) noexcept = 0;
    /** The patch host's owner, or null. */
    virtual xvDSP_Parent* getOwner() noexcept = 0;
};
} // namespace Olvex::J5M

#pragma once

// The observer the patch installs on every part node it creates: it answers the voice requests
// of the voice-managed engines, which play nothing without an observer that grants them.

#include "dsp/core/xvDSP.h"

#include <cstdint>

namespace Olvex::J5M
{
/** Grants every voice request (kind 4) of its node. The patch does not budget voice cost: each
    engine steals inside its own voice pool, and the shared pool and the patch's polyphony limit
    bound the voices drawn from it. Every other notice is ignored. Audio thread for the voice
    notices; the node owns (and deletes) the observer. */
class J5PartObserver final : public xvObserver
{
public:
    void notify(xvDSP* node, std::int32_t kind, std::int32_t index, const void* data, std::int32_t size, float value) override;
};
} // namespace Olvex::J5M

#include "dsp/patch/J5PartObserver.h"

#include "dsp/synths/patch/VESKVoiceManagedDSP.h"

#include <cstring>

namespace Olvex::J5M
{
void J5PartObserver::notify(xvDSP* node, std::int32_t kind, std::int32_t index, const void* data, std::int32_t size,
                            float value)
{
    (void)node;
    (void)index;
    (void)value;
    // The answer is an int32 the node set to 0 before asking; 1 grants the voice.
    if (kind == xvVoiceNotice::mayStart && data && size >= 4)
    {
        const std::int32_t granted = 1;
        std::memcpy(const_cast<void*>(data), &granted, sizeof granted);
    }
}
} // namespace Olvex::J5M

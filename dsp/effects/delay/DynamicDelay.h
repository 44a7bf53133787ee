#pragma once

#include "CrossfadingDelay.h"

namespace Olvex::J5M
{
/** The crossfading delay with an envelope follower on the input that ducks or raises the
    feedback and the wet level: with the defaults the echoes hold back while the input plays and
    swell when it pauses. 'PTCC' turns "Sync" off. */
class DynamicDelay : public CrossfadingDelay
{
public:
    enum Parameter
    {
        mode, sync, time, feedback, ratio, width, lowCut, highCut, envFbk, envMix, envRate, mix, count
    };
    using xvParameterTypeDelayTime = CrossfadingDelay::xvParameterTypeDelayTime;

    DynamicDelay(xvDSP_Parent* parent, xvStreamInfo* info);

    bool setData(std::int32_t key, const void* data, std::int64_t size) override;
};
} // namespace Olvex::J5M

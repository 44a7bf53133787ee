#pragma once

#include "CrossfadingDelay.h"

namespace Olvex::J5M
{
/** Stereo feedback delay, free (1..4000 ms) or synced, "Mono", "Stereo" or "Cross", with a
    left/right ratio, low and high cuts in the feedback loop, width and mix; every change is
    taken through a short crossfade (see CrossfadingDelay). */
class Delay : public CrossfadingDelay
{
public:
    enum Parameter
    {
        mode, sync, time, feedback, ratio, width, lowCut, highCut, mix, count
    };
    using xvParameterTypeDelayTime = CrossfadingDelay::xvParameterTypeDelayTime;

    Delay(xvDSP_Parent* parent, xvStreamInfo* info);
};
} // namespace Olvex::J5M

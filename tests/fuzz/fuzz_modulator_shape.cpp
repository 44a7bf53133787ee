// Feeds arbitrary bytes to the modulator as its stored shape, then runs voices over it: whatever
// the bytes, the walk stays inside the 33 points and the output finite and within the depth.

#include "dsp/core/xvStreamInfo.h"
#include "dsp/synths/patch/ModulatorParams.h"
#include "dsp/synths/patch/StepModulator.h"

#include <cmath>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    using namespace Olvex::J5M;
    static xvStreamInfo info;
    ModulatorParams p;
    p.setRate(&info, 1378.125f);
    p.setParameter(0, 1.0f);
    p.setParameter(3, size > 0 ? bytes[0] / 255.0f : 0.5f);
    p.setParameter(1, size > 1 ? bytes[1] / 255.0f : 0.0f);
    p.setParameter(9, size > 2 ? bytes[2] / 255.0f : 0.0f);
    p.setShape(bytes, static_cast<std::int64_t>(size));
    std::int64_t length = 0;
    (void)p.getShape(&length);
    if (length < 8 || length > 8 + 8 * ModulatorShape::maxPoints)
        __builtin_trap();
    StepModulator m;
    m.start(&p, true);
    for (int i = 0; i < 4000; ++i)
    {
        if (i == 2000)
            m.release();
        const float y = m.advance();
        if (!std::isfinite(y) || std::fabs(y) > 1.0e6f)
            __builtin_trap();
    }
    return 0;
}

#include "SurroundParametricEQ.h"

namespace Olvex::J5M
{
extern const ParameterRow parametricEQSurroundTable[ParametricEQ::rowCount];

SurroundParametricEQ::SurroundParametricEQ(xvDSP_Parent* parentNode, xvStreamInfo* info)
    : ParametricEQ(parentNode, info, parametricEQSurroundTable, true)
{
}

void SurroundParametricEQ::process(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    if (!in || !out)
        return;
    const xvStreamInfo* info = getStreamInfo();
    active = info && info->inputChannels >= channels && info->outputChannels >= channels ? channels : 2;
    for (int c = 0; c < active; ++c)
        if (!in[c] || !out[c])
            return;
    ParametricEQ::process(in, out, frames, flags, offset);
}

void SurroundParametricEQ::renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    const bool silentInput = (*flags & xvProcessFlags::inputSilent) != 0;
    if (skipSilentBlock(flags, frames, false))
        return;
    if (silentInput)
        *flags |= xvProcessFlags::channels3And4 | xvProcessFlags::channel5;
    renderChannels(in, out, active, frames, offset);
}
} // namespace Olvex::J5M

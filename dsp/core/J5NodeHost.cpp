#include "J5NodeHost.h"

#include "J5TextFormat.h"
#include "xvParameterType.h"

namespace Olvex::J5M
{
void J5NodeHost::prepare(float sampleRate, std::int32_t blockSize, double tempo)
{
    info.setSampleRate(sampleRate);
    info.blockSize = blockSize;
    info.inputChannels = 2;
    info.outputChannels = 2;
    info.setTempo(tempo > 0.0 ? tempo : 120.0);
    target.setStreamInfo(&info);
}

void J5NodeHost::changeSampleRate(float sampleRate)
{
    info.setSampleRate(sampleRate);
    target.setStreamInfo(&info);
}

void J5NodeHost::clear() { target.setStreamInfo(&info); }

std::uint64_t J5NodeHost::processBlock(float** in, float** out, std::int64_t frames, double hostTempo, bool inputSilent) noexcept
{
    if (hostTempo > 0.0 && info.setTempo(hostTempo))
        target.tempoChanged(xvTempoChange::tempo, 0.0);
    std::uint64_t flags = inputSilent ? xvProcessFlags::inputSilent : 0;
    target.process(in, out, frames, &flags, 0);
    return flags;
}

void J5NodeHost::getParameterName(const xvDSP& node, std::int64_t index, char* out, std::size_t capacity) noexcept
{
    const xvParameterInfo* row = node.getParameterInfo(index);
    copyText(out, capacity, !row ? "???" : row->label ? row->label : row->id ? row->id : "");
}

bool J5NodeHost::isToggle(const xvDSP& node, std::int64_t index) noexcept
{
    const xvParameterInfo* row = node.getParameterInfo(index);
    return row && row->type && row->type->getKind() == xvParameterType::kindOnOff;
}
} // namespace Olvex::J5M

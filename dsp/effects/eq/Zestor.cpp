#include "Zestor.h"

#include <cstring>

namespace Olvex::J5M
{
namespace
{
const xvParameterTypeBiPercent biPercentType("%+.0f", "%", -100.0f, 100.0f);
const ParameterRow zestorTable[Zestor::rowCount] = {
    {"ZestorLow", "Low", &biPercentType, nullptr, 0, 0, 0.5f, 0},
    {"ZestorHi", "High", &biPercentType, nullptr, 1, 0, 0.5f, 0},
};
} // namespace

Zestor::Zestor(xvDSP_Parent* parentNode, xvStreamInfo* info) : EffectFrame(parentNode, info), eq(std::make_unique<ParametricEQ>(parentNode, info))
{
    initParameters(zestorTable, rowCount, rowCount);
    eq->setParameter(ParametricEQ::lowFreq, 0.4114f);
    eq->setParameter(ParametricEQ::highFreq, 0.5721f);
    eq->setParameter(ParametricEQ::lowMidIn, 0.0f);
    eq->setParameter(ParametricEQ::highMidIn, 0.0f);
}

void Zestor::parameterChanged(std::int64_t index, float n) noexcept
{
    if (index == low)
        eq->setParameter(ParametricEQ::lowGain, n);
    else if (index == high)
        eq->setParameter(ParametricEQ::highGain, n);
}

bool Zestor::setData(std::int32_t key, const void* data, std::int64_t size)
{
    if (key != keyLowFreq && key != keyHighFreq)
        return false;
    if (data && size == 4)
    {
        float n = 0.0f;
        std::memcpy(&n, data, sizeof n);
        eq->setParameter(key == keyLowFreq ? ParametricEQ::lowFreq : ParametricEQ::highFreq, n);
    }
    return true;
}

bool Zestor::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    eq->setStreamInfo(info);
    return true;
}

void Zestor::renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    eq->process(in, out, frames, flags, offset);
}
} // namespace Olvex::J5M

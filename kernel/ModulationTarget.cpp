#include "kernel/ModulationTarget.h"

#include "kernel/ModulationSource.h"

#include <array>
#include <cstdint>

namespace Tolvane
{
namespace
{
float clamp01(float v) noexcept { return v > 1.0f ? 1.0f : (v < 0.0f ? 0.0f : v); }
} // namespace

ModulationTarget::ModulationTarget(int numValues)
    : modulatedValues(static_cast<std::size_t>(numValues > 0 ? numValues : 0), 0.0f)
{
}

ModulationTarget::~ModulationTarget()
{
    // The derived voice is already gone, so its values cannot be restored (and its
    // getUnmodulatedValue must not be called): detach the records only.
    while (links != nullptr)
        links->unlinkImpl(false);
}

void ModulationTarget::attachLink(ModulationLink* link) noexcept
{
    if (link == nullptr || link->target != this)
        return;
    link->nextOfTarget = links;
    links = link;
}

void ModulationTarget::removeAllLinks() noexcept
{
    while (links != nullptr)
        links->unlink();
}

void ModulationTarget::setModulatedValue(int index, float value) noexcept
{
    if (index >= 0 && index < getNumValues())
        modulatedValues[static_cast<std::size_t>(index)] = value;
}

void ModulationTarget::applyModulation() noexcept
{
    if (links == nullptr)
        return;

    std::array<float, kMaxParameters> multiplier;
    std::array<float, kMaxParameters> offset;
    std::array<std::uint8_t, kMaxParameters> order;
    int orderCount = 0;
    std::bitset<kMaxParameters> pass;

    for (ModulationLink* link = links; link != nullptr; link = link->nextOfTarget)
    {
        ModulationLinkModel* model = link->model.get();
        if (model == nullptr || !model->enabled || link->source == nullptr || !link->source->active)
            continue;
        const auto i = model->parameterIndex;
        if (i < 0 || i >= kMaxParameters)
            continue;
        const auto idx = static_cast<std::size_t>(i);
        if (!pass.test(idx))
        {
            pass.set(idx);
            multiplier[idx] = 1.0f;
            offset[idx] = 0.0f;
            order[static_cast<std::size_t>(orderCount++)] = static_cast<std::uint8_t>(i);
        }
        link->applyLink(multiplier[idx], offset[idx]);
        if (model->oneShot)
            model->enabled = false;
    }

    const std::bitset<kMaxParameters> previous = modulatedLastPass;
    modulatedLastPass = pass;

    for (int n = 0; n < orderCount; ++n)
    {
        const int i = order[static_cast<std::size_t>(n)];
        const auto idx = static_cast<std::size_t>(i);
        setModulatedValue(i, clamp01(getUnmodulatedValue(i) * multiplier[idx] + offset[idx]));
    }

    if (previous == pass)
        return;
    for (int i = 0; i < kMaxParameters; ++i)
        if (previous.test(static_cast<std::size_t>(i)) && !pass.test(static_cast<std::size_t>(i)))
            setModulatedValue(i, clamp01(getUnmodulatedValue(i)));
}
} // namespace Tolvane

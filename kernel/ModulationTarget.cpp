#include "kernel/ModulationTarget.h"

#include "kernel/ModulationSource.h"

#include <atomic>
#include <bit>

namespace Tolvane
{
namespace
{
std::atomic<bool> unchangedParametersSkipped{true};

bool sameBits(float a, float b) noexcept { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

/** The parameter the link modulates in a pass, or -1 when it takes no part. */
int partOf(const ModulationLink& link) noexcept
{
    const ModulationLinkModel* model = link.model.get();
    if (model == nullptr || !model->enabled || link.source == nullptr || !link.source->active)
        return -1;
    const auto i = model->parameterIndex;
    return i >= 0 && i < ModulationTarget::kMaxParameters ? static_cast<int>(i) : -1;
}

/** Keeps what a pass reads of the link (part: the parameter it modulates, or -1), before the
    pass evaluates it. A source that keeps no change serial leaves a serial no source reaches, so
    the link reads as moved at every pass. */
void keepReading(ModulationLink& link, int part) noexcept
{
    ModulationLink::Reading& r = link.reading;
    const ModulationSource* source = link.source;
    r.sourceSerial = source != nullptr && source->keepsChangeSerial() ? source->getChangeSerial() : ModulationLink::Reading::kUnkept;
    r.modelRevision = link.model != nullptr ? link.model->revision : 0;
    r.sourceActive = source != nullptr && source->active;
    r.parameter = part;
}
} // namespace

ModulationTarget::ModulationTarget(int numValues)
    : modulatedValues(static_cast<std::size_t>(numValues > 0 ? numValues : 0), 0.0f),
      lastBases(modulatedValues.size(), 0.0f)
{
}

ModulationTarget::~ModulationTarget()
{
    // The derived voice is already gone, so its values cannot be restored (and its
    // getUnmodulatedValue must not be called): detach the records only.
    while (links != nullptr)
        links->unlinkImpl(false);
}

void ModulationTarget::setUnchangedParametersSkipped(bool skipped) noexcept
{
    unchangedParametersSkipped.store(skipped, std::memory_order_relaxed);
}

void ModulationTarget::attachLink(ModulationLink* link) noexcept
{
    if (link == nullptr || link->target != this)
        return;
    link->nextOfTarget = links;
    links = link;
    passKept = false;
}

void ModulationTarget::removeAllLinks() noexcept
{
    while (links != nullptr)
        links->unlink();
}

void ModulationTarget::setModulatedValue(int index, float value) noexcept
{
    if (index >= 0 && index < getNumValues())
    {
        modulatedValues[static_cast<std::size_t>(index)] = value;
        ++storedValues;
        if (storesNotedIn != nullptr)
            storesNotedIn->noteChange();
    }
}

void ModulationTarget::applyModulation() noexcept
{
    if (links == nullptr)
        return;
    if (!skipsUnchanged || !passKept || storedValues != storedAfterPass || !unchangedParametersSkipped.load(std::memory_order_relaxed))
        return applyFullPass();

    std::bitset<kMaxParameters> moved;
    for (ModulationLink* link = links; link != nullptr; link = link->nextOfTarget)
    {
        // A listed link is bound: its entry and its source are there.
        ModulationLink::Reading& r = link->reading;
        const ModulationLinkModel& model = *link->model;
        const ModulationSource& source = *link->source;
        if (r.modelRevision != model.revision || r.sourceActive != source.active)
        {
            const int part = partOf(*link);
            if (part != r.parameter || (part >= 0 && model.oneShot))
                return applyFullPass();
            r.modelRevision = model.revision;
            r.sourceActive = source.active;
            if (part >= 0)
                moved.set(static_cast<std::size_t>(part));
        }
        else if (r.parameter >= 0 && r.sourceSerial != source.getChangeSerial())
            moved.set(static_cast<std::size_t>(r.parameter));
    }
    const float* bases = lastBases.data();
    const std::size_t numBases = lastBases.size();
    for (int n = 0; n < orderCount; ++n)
    {
        const int i = order[static_cast<std::size_t>(n)];
        const auto idx = static_cast<std::size_t>(i);
        // A parameter beyond the values (an entry edited after the bind) keeps no base.
        if (idx >= numBases || !sameBits(getUnmodulatedValue(i), bases[idx]))
            moved.set(idx);
    }
    if (moved.any())
        applyMovedParameters(moved);
}

void ModulationTarget::applyFullPass() noexcept
{
    std::array<float, kMaxParameters> multiplier;
    std::array<float, kMaxParameters> offset;
    orderCount = 0;
    std::bitset<kMaxParameters> pass;

    for (ModulationLink* link = links; link != nullptr; link = link->nextOfTarget)
    {
        const int part = partOf(*link);
        keepReading(*link, part);
        if (part < 0)
            continue;
        ModulationLinkModel& model = *link->model;
        const auto idx = static_cast<std::size_t>(part);
        if (!pass.test(idx))
        {
            pass.set(idx);
            multiplier[idx] = 1.0f;
            offset[idx] = 0.0f;
            order[static_cast<std::size_t>(orderCount++)] = static_cast<std::uint8_t>(part);
        }
        link->applyLink(multiplier[idx], offset[idx]);
        if (model.oneShot)
        {
            model.enabled = false;
            ++model.revision;
        }
    }

    const std::bitset<kMaxParameters> previous = modulatedLastPass;
    modulatedLastPass = pass;

    for (int n = 0; n < orderCount; ++n)
    {
        const int i = order[static_cast<std::size_t>(n)];
        const auto idx = static_cast<std::size_t>(i);
        const float base = getUnmodulatedValue(i);
        if (idx < lastBases.size())
            lastBases[idx] = base;
        setModulatedValue(i, modulatedValue(base, multiplier[idx], offset[idx]));
    }

    if (previous != pass)
        for (int i = 0; i < kMaxParameters; ++i)
            if (previous.test(static_cast<std::size_t>(i)) && !pass.test(static_cast<std::size_t>(i)))
                setModulatedValue(i, clampNormalised(getUnmodulatedValue(i)));

    storedAfterPass = storedValues;
    passKept = true;
}

void ModulationTarget::applyMovedParameters(const std::bitset<kMaxParameters>& moved) noexcept
{
    std::array<float, kMaxParameters> multiplier;
    std::array<float, kMaxParameters> offset;
    for (int n = 0; n < orderCount; ++n)
    {
        const auto idx = static_cast<std::size_t>(order[static_cast<std::size_t>(n)]);
        multiplier[idx] = 1.0f;
        offset[idx] = 0.0f;
    }
    for (ModulationLink* link = links; link != nullptr; link = link->nextOfTarget)
    {
        const int part = link->reading.parameter;
        if (part < 0 || !moved.test(static_cast<std::size_t>(part)))
            continue;
        const auto idx = static_cast<std::size_t>(part);
        keepReading(*link, part);
        link->applyLink(multiplier[idx], offset[idx]);
    }
    for (int n = 0; n < orderCount; ++n)
    {
        const int i = order[static_cast<std::size_t>(n)];
        const auto idx = static_cast<std::size_t>(i);
        if (!moved.test(idx))
            continue;
        const float base = getUnmodulatedValue(i);
        if (idx < lastBases.size())
            lastBases[idx] = base;
        setModulatedValue(i, modulatedValue(base, multiplier[idx], offset[idx]));
    }
    storedAfterPass = storedValues;
}
} // namespace Tolvane

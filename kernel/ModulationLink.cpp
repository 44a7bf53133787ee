#include "kernel/ModulationLink.h"

#include "kernel/ModulationLinksModel.h"
#include "kernel/ModulationSource.h"
#include "kernel/ModulationTarget.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace Tolvane
{
namespace
{
float applyCurve(int curve, float x) noexcept
{
    switch (curve)
    {
        case 0: return x;
        case 1: return x * x;
        case 2: return x * x * x;
        case 3: { const float y = 1.0f - x; return 1.0f - y * y; }
        case 4: { const float y = 1.0f - x; return 1.0f - y * y * y; }
        case 5: return x > 0.0f ? std::sqrt(x) : 0.0f;
        case 6: return std::cbrt(x);
        case 7: return (3.0f - 2.0f * x) * x * x;
        case 8: { const float t = (3.0f - 2.0f * x) * x * x; return (3.0f - 2.0f * t) * t * t; }
        case 9: return x < 0.25f ? 1.0f : 0.0f;
        case 10: return x < 0.5f ? 1.0f : 0.0f;
        case 11: return x < 0.75f ? 1.0f : 0.0f;
        case 12: return (x >= 0.25f && x < 0.5f) ? 1.0f : 0.0f;
        case 13: return (x >= 0.5f && x < 0.75f) ? 1.0f : 0.0f;
        case 14: return x >= 0.75f ? 1.0f : 0.0f;
        default: return x;
    }
}

template <typename Node, typename Next>
void removeFromList(Node*& head, Node* record, Next next) noexcept
{
    for (Node** p = &head; *p != nullptr; p = &((*p)->*next))
    {
        if (*p == record)
        {
            *p = record->*next;
            record->*next = nullptr;
            return;
        }
    }
}
} // namespace

ModulationLink::~ModulationLink() { unlinkImpl(true); }

bool ModulationLink::bind(ModulationSource* src, ModulationTarget* tgt, ModulationLinksModel& linksModel, int index)
{
    auto entry = (index >= 0 && index < linksModel.getNumLinks()) ? linksModel.getLinkModel(index) : nullptr;
    const bool valid = src != nullptr && tgt != nullptr && entry != nullptr && entry->parameterIndex >= 0
                       && entry->parameterIndex < ModulationTarget::kMaxParameters
                       && entry->parameterIndex < tgt->getNumValues() && entry->sourceOutput >= 0
                       && entry->sourceOutput <= std::numeric_limits<std::int32_t>::max();
    if (!valid)
    {
        // A link from a damaged state must not index past the target's accumulators.
        if (src != nullptr && src->linkPool != nullptr)
            src->linkPool->giveBack(this);
        return false;
    }
    source = src;
    target = tgt;
    model = std::move(entry);
    model->linkId = nextObjectSerial();
    reading = Reading{};
    nextOfSource = src->links;
    src->links = this;
    nextOfTarget = tgt->links;
    tgt->links = this;
    tgt->passKept = false;
    return true;
}

void ModulationLink::unlink() noexcept { unlinkImpl(true); }

void ModulationLink::unlinkImpl(bool restoreTarget) noexcept
{
    if (source != nullptr)
    {
        removeFromList(source->links, this, &ModulationLink::nextOfSource);
        if (source->linkPool != nullptr)
            source->linkPool->giveBack(this);
    }
    if (target != nullptr)
    {
        removeFromList(target->links, this, &ModulationLink::nextOfTarget);
        target->passKept = false;
        if (restoreTarget && model != nullptr)
        {
            const auto i = static_cast<int>(model->parameterIndex);
            if (i >= 0 && i < ModulationTarget::kMaxParameters && !target->modulatedLastPass.test(static_cast<std::size_t>(i)))
                target->setModulatedValue(i, target->getUnmodulatedValue(i));
        }
        if (target->links == nullptr)
            target->modulatedLastPass.reset();
    }
    source = nullptr;
    target = nullptr;
    nextOfSource = nullptr;
    nextOfTarget = nullptr;
    model.reset();
}

void ModulationLink::applyLink(float& multiplier, float& offset) const noexcept
{
    const ModulationLinkModel& m = *model;
    const float x = source->getValue(static_cast<int>(m.sourceOutput));
    const float f = x + (applyCurve(m.curve, x) - x) * m.curveAmount;
    const float s = source->getLevel();
    const int polarity = source->getPolarity();

    float level = s;
    float v = f;
    if (polarity != 0)
    {
        if (s > 0.5f)
        {
            level = 2.0f * s - 1.0f;
            v = polarity == 1 ? (f + 1.0f) * 0.5f : f;
        }
        else
        {
            level = 1.0f - 2.0f * s;
            v = polarity == 1 ? (1.0f - f) * 0.5f : 1.0f - f;
        }
    }
    if (m.mode > 5)
        return;
    const float mapped = v * (m.max - m.min) + m.min;
    level *= m.amount;
    switch (m.mode)
    {
        case 0: multiplier *= 1.0f + level * (mapped - 1.0f); break;
        case 1: offset += level * (2.0f * mapped - 1.0f); break;
        case 2:
            multiplier *= 1.0f - level * (1.0f - mapped);
            offset += 0.5f * level * (1.0f - mapped);
            break;
        case 3:
            multiplier *= 1.0f - level * (1.0f - mapped);
            offset += level * (1.0f - mapped);
            break;
        case 4: offset += level * mapped; break;
        case 5: offset -= level * mapped; break;
        default: break;
    }
}
} // namespace Tolvane

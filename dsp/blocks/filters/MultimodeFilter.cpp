#include "MultimodeFilter.h"

#include <algorithm>

namespace Olvex::J5M
{
void MultimodeFilter::reset() noexcept
{
    mode = 1;
    guardLevel = 1e-8f;
    for (Section& s : sections)
    {
        s = Section{};
        s.output = &s.s1;
        s.second = &s.s1;
    }
}

void MultimodeFilter::setMode6() noexcept
{
    mode = 6;
    for (Section& s : sections)
    {
        s.output = &s.s3;
        s.second = &s.p;
    }
}

void MultimodeFilter::setFrequency(float fn, float r) noexcept
{
    const float c = 3.14159265f * fn;
    F = c < 2.5f ? c - 0.0416f * c * c * c : c - 0.65f;
    r = std::clamp(r, 0.0f, 1.0f);
    const float u = 1.0f - r;
    const float t1 = mode == 0 ? 4.4f : 3.2f;
    d = (t1 - (t1 - 1.0f) * u) * 1.5f * u * u * u;

    if (d < 0.2f)
    {
        // Energy guard: the scan stops at the first section (after section 0) that is at rest,
        // so idle sections at the end are not looked at.
        float e = 0.0f;
        for (int i = 0; i < maxSections; ++i)
        {
            const float v = sections[i].s1 * sections[i].s1 + sections[i].s2 * sections[i].s2;
            e = std::max(e, v);
            if (i > 0 && v == 0.0f)
                break;
        }
        const float t = 0.05f * (e - 1.0f);
        if (t > guardLevel)
            guardLevel = std::min(t, 1.0f);
        else
            guardLevel += (t - guardLevel) * 0.2f;
        if (guardLevel > d)
            d = guardLevel;
    }

    float limit = 1.95f - 0.8f * d;
    if (F > limit)
    {
        const float t2 = mode <= 1 ? 0.72f : 0.25f;
        d += (t2 - d) * std::min(1.0f, F - limit);
        limit = 1.95f - 0.8f * d;
        if (F > limit)
            F = limit;
    }

    F2 = F;
    if (d > 1.0f)
    {
        if (mode == 0)
            F2 = F * (2.1f - 1.1f * d);
        else if (mode == 1 || mode == 2)
            F2 = F * (1.5f - 0.5f * d);
    }
    k = std::min(F, 1.0f);
}
} // namespace Olvex::J5M

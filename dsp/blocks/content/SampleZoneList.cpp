#include "dsp/blocks/content/SampleZoneList.h"

#include <iterator>

namespace Olvex::J5M
{
SampleZoneList::~SampleZoneList()
{
    while (head)
    {
        SampleZone* following = head->next;
        if (head->item)
            head->item->release();
        delete head;
        head = following;
    }
}

void SampleZoneList::insert(SampleZone* zone) noexcept
{
    const int key = zone->loKey * 128 + zone->loVel;
    SampleZone** at = &head;
    if (!walkOnly)
    {
        // Behind the last zone of the highest key up to this one.
        const auto above = lastOfKey.upper_bound(key);
        if (above != lastOfKey.begin())
            at = &std::prev(above)->second->next;
        try
        {
            lastOfKey[key] = zone;
        }
        catch (...)
        {
            lastOfKey.clear();
            walkOnly = true;
        }
    }
    else
    {
        while (*at && (*at)->loKey * 128 + (*at)->loVel <= key)
            at = &(*at)->next;
    }
    zone->next = *at;
    *at = zone;
}

SampleZone* SampleZoneList::find(int key, int velocity) const noexcept
{
    for (SampleZone* z = head; z; z = z->next)
        if (z->loKey <= key && key <= z->hiKey && z->loVel <= velocity && velocity <= z->hiVel)
            return z;
    return nullptr;
}

std::string contentDirectoryOf(const char* path)
{
    if (!path)
        return {};
    const std::string p(path);
    const std::size_t cut = p.find_last_of("/\\");
    return cut == std::string::npos ? std::string() : p.substr(0, cut + 1);
}

bool isAbsoluteContentPath(std::string_view p) noexcept
{
    return (!p.empty() && (p[0] == '/' || p[0] == '\\')) || (p.size() >= 2 && p[0] >= 'A' && p[1] == ':');
}

int SampleZoneList::count() const noexcept
{
    int n = 0;
    for (SampleZone* z = head; z; z = z->next)
        ++n;
    return n;
}
} // namespace Olvex::J5M

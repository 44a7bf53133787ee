#include "dsp/patch/J5Part.h"

#include <cstring>
#include <vector>

namespace Olvex::J5M
{
// Part slot ----

J5PartSlot::J5PartSlot() noexcept
{
    node = nullptr;
    category = J5PartCategory::effect;
    muted = 0;
    soloed = 0;
    takesEvents = 0;
}

J5PartSlot::~J5PartSlot()
{
    if (node)
        node->release();
    delete[] name;
    delete[] modulationSlots;
}

void J5PartSlot::setName(const char* text)
{
    char* copy = nullptr;
    if (text)
    {
        const std::size_t n = std::strlen(text);
        copy = new char[n + 1];
        std::memcpy(copy, text, n + 1);
    }
    char* old = name;
    name = copy;
    delete[] old;
}

J5ModulationSlot* J5PartSlot::slotFor(std::int32_t index) noexcept
{
    if (!modulationSlots)
        return nullptr;
    if (index >= 0 && index < parameterCount)
        return modulationSlots + index;
    if (index == fourCC("mute"))
        return muteSlot();
    if (index == fourCC("solo"))
        return soloSlot();
    return nullptr;
}

void J5PartListEntry::destroy() noexcept
{
    if (owns && part)
        delete part;
    part = nullptr;
}

// Pass-through part ----

J5Part::J5Part(xvDSP_Parent* parentNode, xvStreamInfo* info) noexcept : xvDSP(parentNode, info) {}

J5Part::~J5Part() = default;

void J5Part::process(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    (void)in;
    (void)out;
    (void)frames;
    (void)offset;
    if (flags && !(*flags & xvProcessFlags::inputSilent))
        *flags &= ~xvProcessFlags::outputSilent;
}

// Registry ----

namespace
{
struct RegistryEntry
{
    const char* name;
    J5PartCreator create;
    std::int32_t category;
};

// Created on first use under the language's thread-safe guard; lives until exit.
std::vector<RegistryEntry>& registry()
{
    static std::vector<RegistryEntry> entries;
    return entries;
}

bool fullRegistrationDone = false;

xvDSP* createPassThrough(xvDSP_Parent* parent, xvStreamInfo* info) { return new J5Part(parent, info); }

void registerAll()
{
    if (fullRegistrationDone)
        return;
    fullRegistrationDone = true;
    for (const J5PartType& t : J5Part::registrationTable())
        J5Part::registerType(t.name, t.create, t.category);
}
} // namespace

void J5Part::registerType(const char* name, J5PartCreator create, int category)
{
    if (!name)
        return;
    for (const RegistryEntry& e : registry())
        if (std::strcmp(e.name, name) == 0)
            return;
    registry().push_back({name, create, category});
}

int J5Part::getTypeCategory(const char* name)
{
    if (!name)
        return -1;
    for (const RegistryEntry& e : registry())
        if (std::strcmp(e.name, name) == 0)
            return e.category;
    return -1;
}

bool J5Part::registerSelf()
{
    if (!fullRegistrationDone)
    {
        registerType("J5Part", &createPassThrough, J5PartCategory::effect);
        fullRegistrationDone = true;
    }
    return true;
}

void J5Part::createDSP(J5PartSlot& slot, const char* typeName, xvDSP_Parent* parent, xvStreamInfo* info)
{
    registerAll();
    if (!typeName)
        return;
    for (const RegistryEntry& e : registry())
    {
        if (std::strcmp(e.name, typeName) != 0 || !e.create)
            continue;
        slot.typeName = e.name;
        xvDSP* created = e.create(parent, info);
        if (slot.node && slot.node != created)
            slot.node->release();
        slot.node = created;
        slot.category = e.category;
        slot.takesEvents = e.category >= 0 && e.category <= 3 ? 1 : 0;
        slot.isMidiPart = e.category == 0 || e.category == 1 ? 1 : 0;
        return;
    }
}

void J5Part::buildModulationSlots(J5PartSlot& slot)
{
    if (!slot.node)
        return;
    const std::int64_t count = slot.node->getCount(0);
    slot.parameterCount = static_cast<std::int32_t>(count > 0 ? count : 0);
    auto* records = new J5ModulationSlot[static_cast<std::size_t>(slot.parameterCount) + 2];
    for (std::int32_t i = 0; i < slot.parameterCount; ++i)
        records[i].baseValue = slot.node->getParameter(i);
    records[slot.parameterCount].baseValue = slot.muted ? 1.0f : 0.0f;
    records[slot.parameterCount + 1].baseValue = slot.soloed ? 1.0f : 0.0f;
    delete[] slot.modulationSlots;
    slot.modulationSlots = records;
}
} // namespace Olvex::J5M

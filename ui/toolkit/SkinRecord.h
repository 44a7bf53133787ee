#pragma once

#include "kernel/Executionner.h"
#include "ui/toolkit/Named.h"
#include "ui/toolkit/SkinVariant.h"

namespace Tolvane
{
/** The properties record P of skin class *C and variant *V: read once, on first request, and
    shared by every view of that class until the process-wide singletons tear down. P has
    read(className, variant). */
template <typename P, const char* const* C, const char* const* V>
struct SkinRecord : P
{
    SkinRecord() { P::read(*C, V); }
    [[nodiscard]] static const P* get() { return Executionner<SkinRecord>::instance(); }
};

/** The same record for a skin class named at run time (panel items), kept in the
    Named::Registry under the class, the variant and kind. */
template <typename P>
struct NamedSkinRecord : Named::NamedProperties, P
{
    NamedSkinRecord(const Named& view, const std::string& variantText) { P::read(view.getClassName(), SkinVariant::fromText(variantText)); }
    [[nodiscard]] static const P* get(const Named& view, SkinVariant::Variant variant, const char* kind)
    {
        return Named::Registry::instance()->getProperties<NamedSkinRecord>(view, *variant, kind);
    }
};
} // namespace Tolvane

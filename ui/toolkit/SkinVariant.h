#pragma once

#include "ui/toolkit/GuiProperties.h"

#include <string>

namespace Tolvane
{
/** Variants travel as one of the four VARIANT_* pointers and compare by identity; these map
    them to the forms the store's look-ups take. */
namespace SkinVariant
{
/** The address of the VARIANT_* constant whose value is variant (VARIANT_NONE for any other). */
[[nodiscard]] inline const char* const* ref(const char* variant) noexcept
{
    if (variant == VARIANT_HOVER)
        return &VARIANT_HOVER;
    if (variant == VARIANT_SELECTED)
        return &VARIANT_SELECTED;
    if (variant == VARIANT_SELECTED_HOVER)
        return &VARIANT_SELECTED_HOVER;
    return &VARIANT_NONE;
}
/** The skin key of key in variant: the plain key for "default", else key + "." + tag. */
[[nodiscard]] inline std::string key(const std::string& k, const char* variant)
{
    return GuiProperties::variantKey(k, ref(variant));
}
/** The VARIANT_* pointer whose text is text (VARIANT_NONE for any other text). */
[[nodiscard]] inline const char* fromText(const std::string& text) noexcept
{
    for (const char* v : {VARIANT_HOVER, VARIANT_SELECTED, VARIANT_SELECTED_HOVER})
        if (text == v)
            return v;
    return VARIANT_NONE;
}
} // namespace SkinVariant
} // namespace Tolvane

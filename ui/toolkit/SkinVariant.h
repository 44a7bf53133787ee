#pragma once

#include "ui/toolkit/GuiProperties.h"

#include <string>

namespace Tolvane
{
/** Variants travel as the address of one of the four VARIANT_* constants and compare by that
    address, never by their text (the addresses of equal string literals may differ between
    translation units; the constants' own addresses do not). */
namespace SkinVariant
{
using Variant = const char* const*;

/** The skin key of key in variant: the plain key for "default", else key + "." + tag. */
[[nodiscard]] inline std::string key(const std::string& k, Variant variant)
{
    return GuiProperties::variantKey(k, variant);
}
/** The variant whose text is text (VARIANT_NONE for any other text). */
[[nodiscard]] inline Variant fromText(const std::string& text) noexcept
{
    for (Variant v : {&VARIANT_HOVER, &VARIANT_SELECTED, &VARIANT_SELECTED_HOVER})
        if (text == *v)
            return v;
    return &VARIANT_NONE;
}
} // namespace SkinVariant
} // namespace Tolvane

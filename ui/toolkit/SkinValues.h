#pragma once

#include "platform/gui/GuiTypes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Tolvane
{
class PropertiesLoader;

/** Parsers of skin values. Every one accepts any bytes: a value it cannot read gives the
    documented fall-back, never an exception or undefined behaviour (numbers saturate). */
namespace SkinValues
{
/** "true"/"TRUE" or "false"/"FALSE"; none for anything else. */
[[nodiscard]] std::optional<bool> parseBool(std::string_view value);
/** "0x" + hexadecimal digits, else a decimal integer read from the start (leading blanks
    skipped, trailing text ignored), else 0. */
[[nodiscard]] std::int32_t parseInt(std::string_view value);
/** A decimal floating-point number read from the start, locale-independent; 0 when none or
    not finite. */
[[nodiscard]] float parseFloat(std::string_view value);
/** "left" 0, "center" 1, "right" 2; anything else 0. */
[[nodiscard]] Vgui::CHoriTxtAlign parseAlignment(std::string_view value);
/** "#RRGGBB", "#RRGGBBAA" (more than six characters after "#"), "NONE" in any case
    (transparent white), or a name looked up upper-cased in colours; opaque magenta otherwise. */
[[nodiscard]] Vgui::CColor parseColor(std::string_view value, const PropertiesLoader* colours);
/** "%dx%d", "(%d, %d)" and "%d*%d" scaled by scale (single precision); "[%d, %d]" unscaled;
    (0, 0) otherwise. */
[[nodiscard]] Vgui::CPoint parsePoint(std::string_view value, float scale);

/** The most pixels a screen shows across (an 8K display is 7680 wide). A skin's sizes and
    positions are held within plus or minus this, so a skin of huge values never asks for an
    offscreen image or a layout larger than a screen could show. */
inline constexpr double kMaxScreenExtent = 8192;
/** point with each coordinate held within -kMaxScreenExtent..kMaxScreenExtent. */
[[nodiscard]] Vgui::CPoint clampToScreen(const Vgui::CPoint& point);

struct FontSpec
{
    std::string name;
    double size = 12;
    std::int32_t style = 0;
};
/** "name-size-bold-italic-underline-strikeout" in any order after the name; the size is scaled
    and truncated; without one the size is 12, unscaled. */
[[nodiscard]] FontSpec parseFontSpec(std::string_view spec, float scale);
} // namespace SkinValues
} // namespace Tolvane

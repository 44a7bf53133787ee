#pragma once

// Constants of the AnaloguePoly engine, in single precision as the mapping uses them.

namespace Olvex::J5M::AnaloguePolyConstants
{
inline constexpr float semitone = 0.057762265f; ///< ln 2 / 12
inline constexpr float ln2 = 0.6931472f;
inline constexpr float ln1000 = 6.9077554f;
inline constexpr float ln2000 = 7.6009026f;
inline constexpr float ln2pi = 1.837877f;       ///< ln(2 pi)
inline constexpr float twoPi = 6.2831855f;
} // namespace Olvex::J5M::AnaloguePolyConstants

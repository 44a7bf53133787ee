#pragma once

#include <cstddef>
#include <span>

namespace Znt
{
/** Registers the adapted DSP effects in the effects factory, in descriptor-table order: one
    ZntJ5Effect<T> per line of J5AdaptedEffects (AdaptedEffects.h), each under its row's id and
    descriptor. Rows whose effect class does not exist yet stay unregistered. Idempotent; main
    thread; registerAllModules calls it. */
void registerAdapterModules();

/** The 0-based indices into j5EffectTable of the rows registerAdapterModules registers, in table
    order (for tools and tests that walk every adapted effect). */
[[nodiscard]] std::span<const std::size_t> adaptedEffectRows() noexcept;
} // namespace Znt

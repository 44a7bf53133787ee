#pragma once

#include "dsp/core/J5Effect.h"

#include <memory>
#include <span>

namespace Olvex::J5M
{
/** Creates one library effect, constructed with (parent, stream information). */
using EffectCreator = J5Effect* (*)(xvDSP_Parent* parent, xvStreamInfo* info);

/** One registered effect class. */
struct EffectEntry
{
    const char* className; ///< the class name, e.g. "Compressor"
    EffectCreator create;
};

/** Every registered class, in the order of the table (later effect families add rows). */
[[nodiscard]] std::span<const EffectEntry> registeredEffects() noexcept;
/** The entry of a class name (exact), or null. */
[[nodiscard]] const EffectEntry* findEffect(const char* className) noexcept;
/** A new instance of the class, or null for an unknown name. */
[[nodiscard]] std::unique_ptr<J5Effect> createEffect(const char* className, xvDSP_Parent* parent, xvStreamInfo* info);
} // namespace Olvex::J5M

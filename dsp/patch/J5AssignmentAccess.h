#pragma once

// What the patch needs of an assignment beyond its public face: taking one assignment out of a
// chain, and restoring its saved value. The members are reached through explicit
// instantiations, which the language exempts from access checks, so the support block keeps
// its interface.

#include "dsp/core/patch/J5Assignment.h"

#include <memory>

namespace Olvex::J5M::J5AssignmentAccess
{
using ChainMember = std::unique_ptr<J5Assignment> J5Assignment::*;
using ValueMember = float J5Assignment::*;

ChainMember chainMember() noexcept;
ValueMember valueMember() noexcept;

template <ChainMember M>
struct ChainRobber
{
    friend ChainMember chainMember() noexcept { return M; }
};
template <ValueMember M>
struct ValueRobber
{
    friend ValueMember valueMember() noexcept { return M; }
};

/** Cuts the chain after a and answers the rest (now owned by the caller). */
inline J5Assignment* detachNext(J5Assignment* a) noexcept { return (a->*chainMember()).release(); }
/** Makes x own next in place of its current successor, which is not deleted. */
inline void replaceNext(J5Assignment* x, J5Assignment* next) noexcept
{
    (void)(x->*chainMember()).release();
    (x->*chainMember()).reset(next);
}
inline void setValue(J5Assignment* a, float v) noexcept { a->*valueMember() = v; }
} // namespace Olvex::J5M::J5AssignmentAccess

#pragma once

namespace Olvex::J5M
{
/** A surround-capable object; the effect base and the stream manager derive from it, and either
    can be destroyed through it. */
class J5Surround
{
public:
    virtual ~J5Surround() = default;
};
} // namespace Olvex::J5M

#pragma once

namespace Tolvane
{
/** Told when its owner's hover state changes (the pointer entered or left it). */
class IHoverable
{
public:
    virtual ~IHoverable() = default;
    virtual void hoverChanged() = 0;
};
} // namespace Tolvane

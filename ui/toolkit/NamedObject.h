#pragma once

namespace Tolvane
{
/** Gives a view class its skin class name *C, under which it reads its look. */
template <const char* const* C>
class NamedObject
{
public:
    virtual ~NamedObject() = default;
    /** The skin class name. */
    [[nodiscard]] static const char* getClassName() noexcept { return *C; }
};
} // namespace Tolvane

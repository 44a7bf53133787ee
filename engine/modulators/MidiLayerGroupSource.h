#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace Znt
{
/** A module that publishes the name of its current layer group, which group filters compare
    with their own value. Found in a module by a dynamic cast from the module base.

    The group is written and read on the audio thread (the source chooses it for a note-on, the
    filters read it later in the same message's processing). Its storage is reserved up front,
    so setting a name never allocates; a name longer than kMaxLength is cut there. */
class MidiLayerGroupSource
{
public:
    static constexpr std::size_t kMaxLength = 63;

    MidiLayerGroupSource() { layerGroup.reserve(kMaxLength); }
    virtual ~MidiLayerGroupSource() = default;

    /** The current group; empty until the source first sets it. */
    [[nodiscard]] const std::string& getLayerGroup() const noexcept { return layerGroup; }
    /** Audio thread: no allocation. */
    void setLayerGroup(std::string_view name) noexcept { layerGroup.assign(name.substr(0, kMaxLength)); }

protected:
    std::string layerGroup;
};
} // namespace Znt

#pragma once

#include <cstdint>
#include <string>

namespace Znt
{
/** The static descriptor of one module type: built once, never changed, shared by every
    instance of the type (a module answers it from getPluginInfo). */
struct ZntPluginInfo
{
    /** Per-note processing (processing level 0) is allowed. */
    static constexpr std::uint64_t FLAG_VOICE_LEVEL = 0x0008;
    /** The global processing levels 1 and 2 are allowed; the default level is then 1. */
    static constexpr std::uint64_t FLAG_GLOBAL_LEVELS = 0x0010;
    /** The module receives MIDI channel messages from its layer or instrument. */
    static constexpr std::uint64_t FLAG_RECEIVES_MIDI = 0x0040;
    /** The instrument calls prepareBlock on the module before each span (effect buses). */
    static constexpr std::uint64_t FLAG_BUS = 0x0080;
    /** An effect may be attached to the module as its custom feedback plug-in. */
    static constexpr std::uint64_t FLAG_ACCEPTS_FEEDBACK_PLUGIN = 0x0100;
    /** In an effect chain the module's output is discarded (meters, visualisers). */
    static constexpr std::uint64_t FLAG_ANALYZER = 0x0200;
    /** The module's voices still get the input while the module is bypassed. */
    static constexpr std::uint64_t FLAG_PROCESSES_WHEN_BYPASSED = 0x0400;
    /** The module's idle operation runs on every engine idle call (main thread). */
    static constexpr std::uint64_t FLAG_WANTS_IDLE = 0x0800;
    /** The module gets transportStarted / transportStopped. */
    static constexpr std::uint64_t FLAG_TRANSPORT_EVENTS = 0x1000;

    std::string id;             ///< type id and registration key, e.g. "@XPANDF" (case-sensitive)
    std::string name;           ///< display name, e.g. "XPander Filter"
    std::string category;       ///< browser path, levels separated by one backslash
    std::uint64_t flags = 0;    ///< capability bits (FLAG_*)
    std::int64_t panelVersion = 0; ///< version of the type's panel and state; 0 = none
    float weight = 0.1f;        ///< relative processing cost of one running instance

    [[nodiscard]] bool has(std::uint64_t flag) const noexcept { return (flags & flag) != 0; }
};
} // namespace Znt

#pragma once

#include "kernel/Json.h"
#include "platform/vst2/VstInterface.h"

#include <cstdint>
#include <string>

class AudioEffectX;

namespace Znt
{
/** The private host query of the configuration panel: index 'ZNT?', the selector as value, and
    'ZNT!' as the host's "answered". Editor thread only; every call is synchronous. */
namespace IoConfigQuery
{
inline constexpr std::uint32_t query = fourcc('Z', 'N', 'T', '?');
inline constexpr std::uint32_t answered = fourcc('Z', 'N', 'T', '!');
inline constexpr std::uint32_t midiInputs = fourcc('z', 'n', 't', '1');
inline constexpr std::uint32_t audioDevices = fourcc('z', 'n', 't', '3');
inline constexpr std::uint32_t configuration = fourcc('z', 'n', 't', '4');
inline constexpr std::uint32_t applyConfiguration = fourcc('z', 'n', 't', '5');

// What the panel takes from a host ----

/** The longest answer text read, in bytes; a longer one is no answer. */
inline constexpr std::size_t maxAnswerBytes = 1u << 20;
/** Devices ('znt3') and MIDI inputs ('znt1') offered; those past it are refused. */
inline constexpr std::size_t maxHostDevices = 256;
/** Channel pairs offered for one device: a device's "nout" is taken up to twice this. */
inline constexpr std::int64_t maxChannelPairs = 64;
/** Rates taken from one device's "sr", each within minDeviceRate..maxDeviceRate Hz. */
inline constexpr std::size_t maxDeviceRates = 64;
inline constexpr std::int64_t minDeviceRate = 8000;
inline constexpr std::int64_t maxDeviceRate = 768000;
/** The longest device or input name taken, in bytes. */
inline constexpr std::size_t maxNameBytes = 256;

/** Asks the host (selector 'znt1', 'znt3' or 'znt4'); parses its text into out when it answers
    'ZNT!' with a text. A missing host, another result, a null text, a text longer than
    maxAnswerBytes or a text that does not parse is no answer: out is left as it was and false
    returned. Text after the first JSON value is ignored. An answer is held to the bounds above
    (boundAnswer); what it refused is shown in one alert box. */
bool read(const AudioEffectX* plugin, std::uint32_t selector, picojson::value& out);

/** Holds a parsed answer to selector within the panel's bounds, in place: devices or inputs past
    maxHostDevices are dropped; a name longer than maxNameBytes becomes null (the element keeps
    its position, which identifies an input, and gets no entry); a device's "nout" past
    2 x maxChannelPairs is taken as that; rates outside minDeviceRate..maxDeviceRate or past
    maxDeviceRates are dropped. Returns what was refused, one sentence per kind, "" when
    nothing was. */
[[nodiscard]] std::string boundAnswer(std::uint32_t selector, picojson::value& answer);

/** The text that 'znt5' carries: value written by the engine's JSON writer. */
[[nodiscard]] std::string configurationText(const picojson::value& value);

/** Sends value to the host with 'znt5'; the result is not looked at. */
void apply(const AudioEffectX* plugin, const picojson::value& value);

// Member readers: a member counts only in the kind the panel expects ----

/** The integer member key of object (low 32 bits), else def (also when object is no object). */
[[nodiscard]] std::int32_t intMember(const picojson::value& object, const std::string& key, std::int32_t def) noexcept;
/** The member key, or null (also when object is no object). */
[[nodiscard]] const picojson::value* member(const picojson::value& object, const std::string& key) noexcept;
/** Sets member key of object, making object an object first when it is not one. */
void setMember(picojson::value& object, const std::string& key, picojson::value v);
} // namespace IoConfigQuery
} // namespace Znt

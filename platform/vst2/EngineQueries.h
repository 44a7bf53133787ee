#pragma once

#include "platform/vst2/VstInterface.h"

#include <cstdint>

/** The private vendor queries (effVendorSpecific) between the product's engine and its host
    bridge, for what the VST 2.4 interface has no call for. Every query has index = kQuery and
    value = one of the codes below; the engine answers kAnswer when it filled the reply, and any
    other host gets 0 from an engine that does not know the code. */
namespace EngineQueries
{
constexpr VstInt32 fourCharCode(char a, char b, char c, char d) noexcept
{
    return static_cast<VstInt32>((static_cast<std::uint32_t>(static_cast<unsigned char>(a)) << 24)
                                 | (static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 16)
                                 | (static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 8)
                                 | static_cast<std::uint32_t>(static_cast<unsigned char>(d)));
}

constexpr VstInt32 kQuery = fourCharCode('Z', 'N', 'T', '?');
constexpr VstInt32 kAnswer = fourCharCode('Z', 'N', 'T', '!');

/** Bytes of the text buffers below, the zero included. */
constexpr int kTextBytes = 256;

/** One parameter's question and answer: ptr points to it. */
struct ParameterQuery
{
    VstInt32 parameter = 0;     ///< the parameter index
    float value = 0.0f;         ///< normalised value, 0..1: in for kValueText, out otherwise
    char text[kTextBytes] = {}; ///< out for kValueText, in for kTextValue
};

/** The value the content gives the parameter by default (its reset value), into value. */
constexpr VstIntPtr kDefaultValue = fourCharCode('d', 'f', 'l', 't');
/** The display text of value for the parameter, as the engine shows it, into text. */
constexpr VstIntPtr kValueText = fourCharCode('v', 't', 'x', 't');
/** The value a typed text stands for, into value. */
constexpr VstIntPtr kTextValue = fourCharCode('t', 'v', 'a', 'l');
} // namespace EngineQueries

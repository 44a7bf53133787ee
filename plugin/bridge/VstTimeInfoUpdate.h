#pragma once

#include "platform/vst2/VstInterface.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace ZntBridge
{
/** Host time record as prepare leaves it: 120 BPM, 4/4, position 0, and the nanoseconds and
    automation read/write flags (0x1C0). */
void resetVstTimeInfo(VstTimeInfo& info, double sampleRate) noexcept;

/** Carries one block's host position into the VST 2.4 time record: each item present sets its
    value and validity flag, each item absent clears the flag (and keeps the old value).
    kVstTransportChanged is set only when the playing/recording pair differs from the record's. */
void updateVstTimeInfo(VstTimeInfo& info, const juce::AudioPlayHead::PositionInfo& position) noexcept;

/** The VST 2.4 SMPTE code for a frame rate, and whether it is one of the four known base rates
    (24, 25, 30, 60); any other rate gives code 0 and false. */
struct SmpteCode
{
    VstInt32 code = 0;
    bool known = false;
};
[[nodiscard]] SmpteCode smpteCodeFor(const juce::AudioPlayHead::FrameRate& rate) noexcept;
} // namespace ZntBridge

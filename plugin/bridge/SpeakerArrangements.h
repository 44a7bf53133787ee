#pragma once

#include "platform/vst2/VstInterface.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace ZntBridge
{
/** The channel set of a VST 2.4 speaker-arrangement type: kSpeakerArrEmpty gives a disabled
    set, each published type the set with the same speakers, and a user-defined or unknown type
    declaredChannels discrete channels. */
[[nodiscard]] juce::AudioChannelSet channelSetForArrangement(VstInt32 type, int declaredChannels);

/** The arrangement type of a channel set: -1 for a disabled set, the published type whose
    speakers the set holds, otherwise kSpeakerArrUserDefined. */
[[nodiscard]] VstInt32 arrangementTypeForChannelSet(const juce::AudioChannelSet& set);

/** The VST speaker of a channel type; kSpeakerUndefined for the types VST 2.4 does not name. */
[[nodiscard]] VstInt32 speakerTypeForChannel(juce::AudioChannelSet::ChannelType type) noexcept;

/** The set used for a channel count when the engine names none: 0 channels disabled, then mono,
    stereo, and the framework's canonical set of that size. */
[[nodiscard]] juce::AudioChannelSet canonicalChannelSet(int numChannels);

/** A VstSpeakerArrangement record with room for at least 8 speakers (one more per channel
    above 8), describing one channel set. */
class SpeakerArrangementRecord
{
public:
    SpeakerArrangementRecord() : SpeakerArrangementRecord(juce::AudioChannelSet::disabled()) {}
    explicit SpeakerArrangementRecord(const juce::AudioChannelSet& set);

    [[nodiscard]] VstSpeakerArrangement* get() noexcept;

private:
    std::vector<char> storage;
};
} // namespace ZntBridge

#include "plugin/bridge/SpeakerArrangements.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace ZntBridge
{
namespace
{
using CT = juce::AudioChannelSet::ChannelType;

// Speakers of each published arrangement type, indexed by type (kSpeakerArrMono = 0 first).
const std::initializer_list<VstInt32> arrangementSpeakers[] = {
    {kSpeakerM},                                                                    // Mono
    {kSpeakerL, kSpeakerR},                                                         // Stereo
    {kSpeakerLs, kSpeakerRs},                                                       // StereoSurround
    {kSpeakerLc, kSpeakerRc},                                                       // StereoCenter
    {kSpeakerSl, kSpeakerSr},                                                       // StereoSide
    {kSpeakerC, kSpeakerLfe},                                                       // StereoCLfe
    {kSpeakerL, kSpeakerR, kSpeakerC},                                              // 30Cine
    {kSpeakerL, kSpeakerR, kSpeakerS},                                              // 30Music
    {kSpeakerL, kSpeakerR, kSpeakerC, kSpeakerLfe},                                 // 31Cine
    {kSpeakerL, kSpeakerR, kSpeakerLfe, kSpeakerS},                                 // 31Music
    {kSpeakerL, kSpeakerR, kSpeakerC, kSpeakerS},                                   // 40Cine
    {kSpeakerL, kSpeakerR, kSpeakerLs, kSpeakerRs},                                 // 40Music
    {kSpeakerL, kSpeakerR, kSpeakerC, kSpeakerLfe, kSpeakerS},                      // 41Cine
    {kSpeakerL, kSpeakerR, kSpeakerLfe, kSpeakerLs, kSpeakerRs},                    // 41Music
    {kSpeakerL, kSpeakerR, kSpeakerC, kSpeakerLs, kSpeakerRs},                      // 50
    {kSpeakerL, kSpeakerR, kSpeakerC, kSpeakerLfe, kSpeakerLs, kSpeakerRs},         // 51
    {kSpeakerL, kSpeakerR, kSpeakerC, kSpeakerLs, kSpeakerRs, kSpeakerS},           // 60Cine
    {kSpeakerL, kSpeakerR, kSpeakerLs, kSpeakerRs, kSpeakerSl, kSpeakerSr},         // 60Music
    {kSpeakerL, kSpeakerR, kSpeakerC, kSpeakerLfe, kSpeakerLs, kSpeakerRs, kSpeakerS},   // 61Cine
    {kSpeakerL, kSpeakerR, kSpeakerLfe, kSpeakerLs, kSpeakerRs, kSpeakerSl, kSpeakerSr}, // 61Music
    {kSpeakerL, kSpeakerR, kSpeakerC, kSpeakerLs, kSpeakerRs, kSpeakerLc, kSpeakerRc},   // 70Cine
    {kSpeakerL, kSpeakerR, kSpeakerC, kSpeakerLs, kSpeakerRs, kSpeakerSl, kSpeakerSr},   // 70Music
    {kSpeakerL, kSpeakerR, kSpeakerC, kSpeakerLfe, kSpeakerLs, kSpeakerRs, kSpeakerLc, kSpeakerRc}, // 71Cine
    {kSpeakerL, kSpeakerR, kSpeakerC, kSpeakerLfe, kSpeakerLs, kSpeakerRs, kSpeakerSl, kSpeakerSr}, // 71Music
    {kSpeakerL, kSpeakerR, kSpeakerC, kSpeakerLs, kSpeakerRs, kSpeakerLc, kSpeakerRc, kSpeakerS},   // 80Cine
    {kSpeakerL, kSpeakerR, kSpeakerC, kSpeakerLs, kSpeakerRs, kSpeakerS, kSpeakerSl, kSpeakerSr},   // 80Music
    {kSpeakerL, kSpeakerR, kSpeakerC, kSpeakerLfe, kSpeakerLs, kSpeakerRs, kSpeakerLc, kSpeakerRc, kSpeakerS}, // 81Cine
    {kSpeakerL, kSpeakerR, kSpeakerC, kSpeakerLfe, kSpeakerLs, kSpeakerRs, kSpeakerS, kSpeakerSl, kSpeakerSr}, // 81Music
    {kSpeakerL, kSpeakerR, kSpeakerC, kSpeakerLfe, kSpeakerLs, kSpeakerRs, kSpeakerTfl, kSpeakerTfc,
     kSpeakerTfr, kSpeakerTrl, kSpeakerTrr, kSpeakerLfe2}, // 102
};
static_assert(std::size(arrangementSpeakers) == kNumSpeakerArr);

// VST speakers 1-9 and 12-19 carry the framework's channel-type numbers; the side pair (10, 11)
// is the framework's rear surround pair, and the mono speaker is its centre.
CT channelForSpeaker(VstInt32 speaker) noexcept
{
    switch (speaker)
    {
        case kSpeakerM: return CT::centre;
        case kSpeakerSl: return CT::leftSurroundRear;
        case kSpeakerSr: return CT::rightSurroundRear;
        default: return static_cast<CT>(speaker);
    }
}

juce::AudioChannelSet setOfType(int type)
{
    juce::AudioChannelSet set;
    for (const VstInt32 speaker : arrangementSpeakers[type])
        set.addChannel(channelForSpeaker(speaker));
    return set;
}
} // namespace

juce::AudioChannelSet channelSetForArrangement(VstInt32 type, int declaredChannels)
{
    if (type == kSpeakerArrEmpty)
        return juce::AudioChannelSet::disabled();
    if (type >= 0 && type < kNumSpeakerArr)
        return setOfType(type);
    return juce::AudioChannelSet::discreteChannels(std::max(0, declaredChannels));
}

VstInt32 arrangementTypeForChannelSet(const juce::AudioChannelSet& set)
{
    if (set.isDisabled())
        return kSpeakerArrEmpty;
    for (int type = 0; type < kNumSpeakerArr; ++type)
        if (setOfType(type) == set)
            return type;
    return kSpeakerArrUserDefined;
}

VstInt32 speakerTypeForChannel(juce::AudioChannelSet::ChannelType type) noexcept
{
    const int t = static_cast<int>(type);
    if ((t >= CT::left && t <= CT::centreSurround) || (t >= CT::topMiddle && t <= CT::LFE2))
        return t;
    if (type == CT::leftSurroundRear)
        return kSpeakerSl;
    if (type == CT::rightSurroundRear)
        return kSpeakerSr;
    return kSpeakerUndefined;
}

juce::AudioChannelSet canonicalChannelSet(int numChannels)
{
    if (numChannels <= 0)
        return juce::AudioChannelSet::disabled();
    if (numChannels == 1)
        return juce::AudioChannelSet::mono();
    if (numChannels == 2)
        return juce::AudioChannelSet::stereo();
    return juce::AudioChannelSet::canonicalChannelSet(numChannels);
}

SpeakerArrangementRecord::SpeakerArrangementRecord(const juce::AudioChannelSet& set)
{
    const int numChannels = set.size();
    const int numRecords = std::max(8, numChannels);
    storage.assign(offsetof(VstSpeakerArrangement, speakers) + static_cast<std::size_t>(numRecords) * sizeof(VstSpeakerProperties), 0);
    auto* arrangement = get();
    arrangement->type = arrangementTypeForChannelSet(set);
    arrangement->numChannels = numChannels;

    // A published type lists its speakers in its own order (the mono one names M); any other set
    // names each channel, and channels VST 2.4 has no name for are left undefined.
    const bool published = arrangement->type >= 0;
    for (int i = 0; i < numChannels; ++i)
    {
        // Past the eighth record the speakers run beyond the declared array: address them by offset.
        auto* speaker = reinterpret_cast<VstSpeakerProperties*>(storage.data() + offsetof(VstSpeakerArrangement, speakers)
                                                                + static_cast<std::size_t>(i) * sizeof(VstSpeakerProperties));
        speaker->type = published ? *(arrangementSpeakers[arrangement->type].begin() + i)
                                  : speakerTypeForChannel(set.getTypeOfChannel(i));
    }
}

VstSpeakerArrangement* SpeakerArrangementRecord::get() noexcept
{
    return reinterpret_cast<VstSpeakerArrangement*>(storage.data());
}
} // namespace ZntBridge

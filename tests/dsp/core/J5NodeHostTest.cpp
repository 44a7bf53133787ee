#include "dsp/core/J5Effect.h"
#include "dsp/core/J5NodeHost.h"
#include "dsp/core/J5TestEffect.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Olvex::J5M;

namespace
{
/** Records the calls a host makes and what the stream information held at each. */
class RecordingNode : public xvDSP
{
public:
    RecordingNode() : xvDSP(nullptr, nullptr) {}
    std::vector<std::string> calls;

    bool setStreamInfo(xvStreamInfo* info) override
    {
        xvDSP::setStreamInfo(info);
        calls.push_back("setStreamInfo rate=" + std::to_string(static_cast<int>(info->sampleRate)) +
                        " block=" + std::to_string(info->blockSize) + " in=" + std::to_string(info->inputChannels) +
                        " out=" + std::to_string(info->outputChannels) + " tempo=" + std::to_string(static_cast<int>(info->tempo)));
        return true;
    }
    void tempoChanged(std::int32_t mask, double change) noexcept override
    {
        calls.push_back("tempoChanged " + std::to_string(mask) + " " + std::to_string(change) + " tempo=" +
                        std::to_string(static_cast<int>(streamInfo->tempo)));
    }
    void process(float**, float**, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override
    {
        calls.push_back("process " + std::to_string(frames) + " flags=" + std::to_string(*flags) + " offset=" + std::to_string(offset));
    }
};

const xvParameterTypeOnOff toggleType;
const xvParameterTypePercent percentType("%.0f", "%", 0.0f, 100.0f);
const xvParameterInfo rows[] = {
    {"Mix", "Dry/Wet", &percentType, nullptr, 0, 0, 0.5f, 0},
    {"Bypass", nullptr, &toggleType, nullptr, 1, 0, 0.0f, 0},
};

class TwoRowNode : public xvDSP
{
public:
    TwoRowNode() : xvDSP(nullptr, nullptr) { initParameters(rows, 2, 2); }
};
} // namespace

// The effect adapters rely on this order: fill the record, setStreamInfo, then per block an
// optional tempoChanged(0x20, 0.0) (only when the tempo changed) and process with flags 0.
TEST(J5NodeHost, KeepsTheHostCallingOrder)
{
    RecordingNode node;
    J5NodeHost host(node);
    host.prepare(48000.0f, 256, 0.0);
    host.processBlock(nullptr, nullptr, 256, 120.0);
    host.processBlock(nullptr, nullptr, 100, 140.0);
    host.processBlock(nullptr, nullptr, 64, 140.0, true);
    host.clear();
    const std::vector<std::string> expected = {
        "setStreamInfo rate=48000 block=256 in=2 out=2 tempo=120", // a host without a tempo gives 120
        "process 256 flags=0 offset=0",
        "tempoChanged 32 0.000000 tempo=140", // the record already holds the new tempo
        "process 100 flags=0 offset=0",
        "process 64 flags=1 offset=0",
        "setStreamInfo rate=48000 block=256 in=2 out=2 tempo=140", // clearing
    };
    EXPECT_EQ(node.calls, expected);
    EXPECT_DOUBLE_EQ(host.streamInfo().samplesPerBeat, 48000.0 * 60.0 / 140.0);
}

TEST(J5NodeHost, NamesTogglesAndMissingRows)
{
    TwoRowNode node;
    char name[parameterTextCapacity];
    J5NodeHost::getParameterName(node, 0, name, sizeof name);
    EXPECT_STREQ(name, "Dry/Wet");
    J5NodeHost::getParameterName(node, 1, name, sizeof name);
    EXPECT_STREQ(name, "Bypass") << "the id stands in for a missing label";
    J5NodeHost::getParameterName(node, 2, name, sizeof name);
    EXPECT_STREQ(name, "???") << "a missing row";
    RecordingNode bare;
    J5NodeHost::getParameterName(bare, 0, name, sizeof name);
    EXPECT_STREQ(name, "???") << "a node without a table";

    EXPECT_FALSE(J5NodeHost::isToggle(node, 0));
    EXPECT_TRUE(J5NodeHost::isToggle(node, 1)) << "kind 14 shows as a toggle";
    EXPECT_FALSE(J5NodeHost::isToggle(node, 2));
}

TEST(J5NodeHost, SampleRateChangeReachesTheEffect)
{
    J5TestEffect effect(nullptr, nullptr);
    EXPECT_EQ(effect.getSampleRate(), 0.0f) << "constructed without a record";
    J5NodeHost host(effect);
    host.prepare(44100.0f, 512);
    EXPECT_EQ(effect.getSampleRate(), 44100.0f);
    host.changeSampleRate(96000.0f);
    EXPECT_EQ(effect.getSampleRate(), 96000.0f);
    EXPECT_EQ(effect.getTailLength(), 19200);
}

// The host's state through the bridge: records around the engine's chunk or its values, and
// records that must be refused.
#include "plugin/bridge/ZNTVSTPluginFormat.h"
#include "plugin/records/FxRecord.h"

#include <gtest/gtest.h>

#include "tests/plugin/bridge/RecordingEngine.h"

using namespace BridgeTest;
using juce::ZNTVSTPluginFormat;
using juce::ZNTVSTPluginInstance;
namespace Fx = ZntBridge::FxRecord;

namespace
{
/** The chunk side of an engine: what it gives for effGetChunk and what it received. */
struct ChunkEngine
{
    std::vector<unsigned char> bank = std::vector<unsigned char>(1000, 0x5A);
    std::vector<unsigned char> program = std::vector<unsigned char>(1000, 0x3C);
    std::vector<std::pair<VstInt32, std::vector<unsigned char>>> received;
    std::string programName = "Init";
    bool nullPointer = false;

    void install(EngineSetup& setup)
    {
        setup.flags |= effFlagsProgramChunks;
        setup.custom = [this](VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr) -> VstIntPtr {
            switch (opcode)
            {
                case effGetChunk:
                {
                    auto& chunk = index == 0 ? bank : program;
                    *static_cast<void**>(ptr) = nullPointer ? nullptr : chunk.data();
                    return static_cast<VstIntPtr>(chunk.size());
                }
                case effSetChunk:
                {
                    const auto* p = static_cast<const unsigned char*>(ptr);
                    received.emplace_back(index, std::vector<unsigned char>(p, p + value));
                    return 1;
                }
                case effGetProgramName: std::strcpy(static_cast<char*>(ptr), programName.c_str()); return 1;
                case effSetProgramName: programName = static_cast<const char*>(ptr); return 1;
                default: return 0;
            }
        };
    }
};

std::unique_ptr<ZNTVSTPluginInstance> create()
{
    return ZNTVSTPluginFormat::createInstanceFromEntryFunction(&recordingEntry, 512, {}, "KOVA1", 44100.0);
}

std::vector<unsigned char> save(ZNTVSTPluginInstance& instance, bool bank)
{
    juce::MemoryBlock block;
    if (bank)
        instance.getStateInformation(block);
    else
        instance.getCurrentProgramStateInformation(block);
    const auto* p = static_cast<const unsigned char*>(block.getData());
    return {p, p + block.getSize()};
}

using BridgeState = BridgeFixture;
} // namespace

TEST_F(BridgeState, ChunkEngineSavesBankAndProgramRecords)
{
    ChunkEngine chunks;
    chunks.install(nextSetup());
    nextSetup().numPrograms = 4;
    auto instance = create();
    ASSERT_NE(instance, nullptr);

    const auto bank = save(*instance, true);
    ASSERT_EQ(bank.size(), 1160u);
    EXPECT_EQ(std::memcmp(bank.data() + 8, "FBCh", 4), 0);
    EXPECT_EQ(Fx::readBigEndian32(bank.data() + 16), 0u) << "no uniqueID and an empty module path";
    EXPECT_EQ(Fx::readBigEndian32(bank.data() + 24), 4u);
    EXPECT_EQ(bank[160], 0x5A);

    const auto program = save(*instance, false);
    ASSERT_EQ(program.size(), 1060u);
    EXPECT_EQ(std::memcmp(program.data() + 8, "FPCh", 4), 0);
    EXPECT_EQ(Fx::readName(program.data(), program.size(), 28), "Init");
    EXPECT_EQ(program[60], 0x3C);

    chunks.nullPointer = true;
    EXPECT_EQ(save(*instance, true).size(), 160u) << "a null chunk pointer saves an empty chunk";
}

TEST_F(BridgeState, LoadingHandsTheChunkBackAndRefusesBadRecords)
{
    ChunkEngine chunks;
    chunks.install(nextSetup());
    nextSetup().numPrograms = 1;
    auto instance = create();
    ASSERT_NE(instance, nullptr);

    auto bank = Fx::makeBankChunk(0, 1, 1, std::vector<unsigned char>(10, 9));
    EXPECT_TRUE(instance->loadStateRecord(bank.data(), bank.size()));
    ASSERT_EQ(chunks.received.size(), 1u);
    EXPECT_EQ(chunks.received[0].first, 0);
    EXPECT_EQ(chunks.received[0].second, std::vector<unsigned char>(10, 9));

    std::memcpy(bank.data() + 8, "hCBF", 4);
    EXPECT_TRUE(instance->loadStateRecord(bank.data(), bank.size())) << "reversed tag";
    EXPECT_EQ(chunks.received.size(), 2u);

    const auto empty = Fx::makeBankChunk(0, 1, 1, {});
    EXPECT_TRUE(instance->loadStateRecord(empty.data(), empty.size()));
    EXPECT_EQ(chunks.received.size(), 2u) << "a chunk of 0 bytes sends no effSetChunk";

    const auto program = Fx::makeProgramChunk(0, 1, 1, "A name much longer than twenty-four", {1, 2, 3});
    EXPECT_TRUE(instance->loadStateRecord(program.data(), program.size()));
    ASSERT_EQ(chunks.received.size(), 3u);
    EXPECT_EQ(chunks.received[2].first, 1);
    EXPECT_EQ(chunks.programName, std::string("A name much longer than twenty-four").substr(0, 24));

    // Refused: truncated, garbage, newer version. Nothing reaches the engine.
    const auto cut = std::vector<unsigned char>(bank.begin(), bank.end() - 1);
    EXPECT_FALSE(instance->loadStateRecord(cut.data(), cut.size()));
    std::vector<unsigned char> garbage(500);
    for (size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = static_cast<unsigned char>(i * 37 + 11);
    EXPECT_FALSE(instance->loadStateRecord(garbage.data(), garbage.size()));
    auto newer = Fx::makeBankChunk(0, 1, 1, {1});
    newer[15] = 2;
    EXPECT_FALSE(instance->loadStateRecord(newer.data(), newer.size()));
    instance->setStateInformation(garbage.data(), static_cast<int>(garbage.size()));
    EXPECT_EQ(chunks.received.size(), 3u);

    // The instance keeps working.
    juce::AudioBuffer<float> buffer(2, 64);
    juce::MidiBuffer midi;
    instance->prepareToPlay(44100.0, 64);
    instance->processBlock(buffer, midi);
    EXPECT_EQ(buffer.getSample(1, 0), 2.0f);
}

TEST_F(BridgeState, ValueEngineRoundTripsItsParametersThroughABank)
{
    nextSetup().numParams = 3;
    nextSetup().numPrograms = 2;
    auto instance = create();
    ASSERT_NE(instance, nullptr);
    auto& params = instance->getParameters();
    ASSERT_EQ(params.size(), 3);
    params[0]->setValue(0.1f);
    params[2]->setValue(0.9f);

    const auto bank = save(*instance, true);
    ASSERT_EQ(bank.size(), 156u + 2 * (56 + 12));
    EXPECT_EQ(std::memcmp(bank.data() + 8, "FxBk", 4), 0);
    const auto program = save(*instance, false);
    ASSERT_EQ(program.size(), 56u + 12);

    params[0]->setValue(0.7f);
    params[2]->setValue(0.2f);
    EXPECT_TRUE(instance->loadStateRecord(program.data(), program.size()));
    EXPECT_FLOAT_EQ(params[0]->getValue(), 0.1f);
    EXPECT_FLOAT_EQ(params[2]->getValue(), 0.9f);

    params[0]->setValue(0.7f);
    EXPECT_TRUE(instance->loadStateRecord(bank.data(), bank.size()));
    EXPECT_FLOAT_EQ(params[0]->getValue(), 0.1f);

    // A bank whose blocks claim more parameters than the data holds stops before reading past it.
    auto lying = bank;
    lying[156 + 24] = 0x10;
    EXPECT_FALSE(instance->loadStateRecord(lying.data(), lying.size()));
    // Out-of-range and non-finite values are bounded before they reach the engine.
    auto wild = program;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<unsigned char> nanBytes, bigBytes;
    Fx::appendFloat(nanBytes, nan);
    Fx::appendFloat(bigBytes, 7.0f);
    std::copy(nanBytes.begin(), nanBytes.end(), wild.begin() + 56);
    std::copy(bigBytes.begin(), bigBytes.end(), wild.begin() + 60);
    EXPECT_TRUE(instance->loadStateRecord(wild.data(), wild.size()));
    EXPECT_EQ(params[0]->getValue(), 0.0f);
    EXPECT_EQ(params[1]->getValue(), 1.0f);
}

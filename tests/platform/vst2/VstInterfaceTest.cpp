#include "platform/vst2/Vst2.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
TEST(VstInterface, FourCharacterCodesPutTheFirstCharacterInTheTopByte)
{
    EXPECT_EQ(vstFourCC("VstP"), 0x56737450);
    EXPECT_EQ(kEffectMagic, 0x56737450);
    EXPECT_EQ(kVstWheelIndex, ('s' << 24) | ('t' << 16) | ('C' << 8) | 'A');
    EXPECT_EQ(kVstWheelValue, ('W' << 24) | ('h' << 16) | ('e' << 8) | 'e');
}

TEST(VstInterface, OpcodeNumbersAreTheOnesTheBridgeUses)
{
    struct Case
    {
        VstInt32 opcode, number;
    };
    const Case toEffect[] = {{effOpen, 0}, {effClose, 1}, {effSetProgram, 2}, {effGetProgram, 3},
                             {effSetProgramName, 4}, {effGetProgramName, 5}, {effGetParamLabel, 6},
                             {effGetParamDisplay, 7}, {effGetParamName, 8}, {effSetSampleRate, 10},
                             {effSetBlockSize, 11}, {effMainsChanged, 12}, {effEditGetRect, 13}, {effEditOpen, 14},
                             {effEditClose, 15}, {effEditIdle, 19}, {effEditTop, 20}, {effIdentify, 22},
                             {effGetChunk, 23}, {effSetChunk, 24}, {effProcessEvents, 25}, {effCanBeAutomated, 26},
                             {effGetProgramNameIndexed, 29}, {effConnectInput, 31}, {effConnectOutput, 32},
                             {effGetInputProperties, 33}, {effGetOutputProperties, 34}, {effGetPlugCategory, 35},
                             {effSetSpeakerArrangement, 42}, {effSetBypass, 44}, {effGetEffectName, 45},
                             {effGetVendorString, 47}, {effGetProductString, 48}, {effGetVendorVersion, 49},
                             {effCanDo, 51}, {effGetTailSize, 52}, {effKeysRequired, 57},
                             {effGetSpeakerArrangement, 69}, {effShellGetNextPlugin, 70}, {effStartProcess, 71},
                             {effStopProcess, 72}, {effSetProcessPrecision, 77}};
    for (const auto& c : toEffect)
        EXPECT_EQ(c.opcode, c.number);
    const Case toHost[] = {{audioMasterAutomate, 0}, {audioMasterVersion, 1}, {audioMasterCurrentId, 2},
                           {audioMasterIdle, 3}, {audioMasterPinConnected, 4}, {audioMasterWantMidi, 6},
                           {audioMasterGetTime, 7}, {audioMasterProcessEvents, 8}, {audioMasterTempoAt, 10},
                           {audioMasterIOChanged, 13}, {audioMasterNeedIdle, 14}, {audioMasterSizeWindow, 15},
                           {audioMasterGetSampleRate, 16}, {audioMasterGetBlockSize, 17},
                           {audioMasterGetCurrentProcessLevel, 23}, {audioMasterGetAutomationState, 24},
                           {audioMasterGetVendorString, 32}, {audioMasterGetProductString, 33},
                           {audioMasterGetVendorVersion, 34}, {audioMasterVendorSpecific, 35}, {audioMasterCanDo, 37},
                           {audioMasterGetDirectory, 41}, {audioMasterUpdateDisplay, 42}, {audioMasterBeginEdit, 43},
                           {audioMasterEndEdit, 44}};
    for (const auto& c : toHost)
        EXPECT_EQ(c.opcode, c.number);
    // The vendor-specific opcode must not collide with any other opcode.
    for (const auto& c : toEffect)
        EXPECT_NE(c.number, effVendorSpecific);
}

TEST(VstInterface, FlagValues)
{
    EXPECT_EQ(effFlagsHasEditor, 1);
    EXPECT_EQ(effFlagsCanReplacing, 0x10);
    EXPECT_EQ(effFlagsProgramChunks, 0x20);
    EXPECT_EQ(effFlagsNoSoundInStop, 0x200);
    EXPECT_EQ(effFlagsCanDoubleReplacing, 0x1000);
    const VstInt32 effectFlags[] = {effFlagsHasEditor, effFlagsCanReplacing, effFlagsProgramChunks,
                                    effFlagsNoSoundInStop, effFlagsCanDoubleReplacing};
    for (auto f : effectFlags)
        EXPECT_EQ(effFlagsIsSynth & f, 0);
    EXPECT_EQ(kVstTransportChanged, 1);
    EXPECT_EQ(kVstTransportPlaying, 2);
    EXPECT_EQ(kVstTempoValid, 0x400);
    EXPECT_EQ(kVstSmpteValid, 0x4000);
    EXPECT_EQ(kVstPinIsActive | kVstPinIsStereo, 3);
    EXPECT_EQ(kVstParameterSupportsDisplayIndex, 0x10);
}

TEST(VstInterface, MidiEventDefaultsAndLayout)
{
    VstMidiEvent e;
    EXPECT_EQ(e.type, kVstMidiType);
    EXPECT_EQ(e.byteSize, 32);
    unsigned char bytes[32];
    e.deltaFrames = 7;
    e.midiData[0] = static_cast<char>(0x90);
    std::memcpy(bytes, &e, sizeof e);
    EXPECT_EQ(bytes[8], 7);
    EXPECT_EQ(bytes[24], 0x90);
}

TEST(VstInterface, CopyTextIsBoundedAndTerminated)
{
    struct Case
    {
        const char* source;
        int size;
        std::string expected;
    };
    const Case cases[] = {
        {"short", 24, "short"},
        {"exactly twenty-three ch", 24, "exactly twenty-three ch"},
        {"exactly twenty-four chr!", 24, "exactly twenty-four chr"},
        {"a long parameter name", 8, "a long "},
        {nullptr, 8, ""},
        {"x", 1, ""},
    };
    for (const auto& c : cases)
    {
        std::vector<char> buffer(static_cast<std::size_t>(c.size) + 4, '#');
        const int n = vstCopyText(buffer.data(), c.source, c.size);
        EXPECT_EQ(std::string(buffer.data()), c.expected);
        EXPECT_EQ(n, static_cast<int>(c.expected.size()));
        for (std::size_t i = static_cast<std::size_t>(c.size); i < buffer.size(); ++i)
            EXPECT_EQ(buffer[i], '#') << "wrote past the limit";
    }
    EXPECT_EQ(vstCopyText(nullptr, "abc", 8), 0);
    char untouched = '#';
    EXPECT_EQ(vstCopyText(&untouched, "abc", 0), 0);
    EXPECT_EQ(untouched, '#');
}

TEST(VstInterface, EventsBlockHoldsTheRequestedPointers)
{
    auto block = allocateVstEvents(300);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->numEvents, 0);
    std::vector<VstMidiEvent> events(300);
    for (int i = 0; i < 300; ++i)
        block->events[i] = reinterpret_cast<VstEvent*>(&events[static_cast<std::size_t>(i)]);
    block->numEvents = 300;
    EXPECT_EQ(block->events[299], reinterpret_cast<VstEvent*>(&events[299]));
    EXPECT_NE(allocateVstEvents(-1), nullptr);
}

//------------------------------------------------------------------------------
// A recording host and a small effect to check the dispatcher mapping.

struct HostLog
{
    std::vector<VstInt32> opcodes;
    VstInt32 lastIndex = 0;
    float lastOpt = 0.0f;
    VstTimeInfo time;
    const char* vendor = "";
};
HostLog* gHost = nullptr;

VstIntPtr recordingHost(AEffect*, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    gHost->opcodes.push_back(opcode);
    gHost->lastIndex = index;
    gHost->lastOpt = opt;
    switch (opcode)
    {
    case audioMasterGetTime:
        return reinterpret_cast<VstIntPtr>(&gHost->time);
    case audioMasterGetVendorString:
        std::strcpy(static_cast<char*>(ptr), gHost->vendor);
        return 1;
    case audioMasterCanDo:
        return std::strcmp(static_cast<const char*>(ptr), "sendVstTimeInfo") == 0 ? 1 : 0;
    case audioMasterGetSampleRate:
        return 48000;
    case audioMasterGetBlockSize:
        return 0;
    default:
        return 1;
    }
}

struct TestEffect : AudioEffectX
{
    explicit TestEffect(bool* destroyed_) : AudioEffectX(recordingHost, 1, 4), destroyed(destroyed_) {}
    ~TestEffect() override { *destroyed = true; }

    void processReplacing(float**, float** outputs, VstInt32 frames) override { lastFrames = frames; }
    void setParameter(VstInt32 index, float value) override { params[index] = value; }
    float getParameter(VstInt32 index) override { return params[index]; }
    VstInt32 canDo(const char* text) override { return std::strcmp(text, "receiveVstEvents") == 0 ? 1 : 0; }
    bool getEffectName(char* name) override { return vstCopyText(name, "A very long effect name, longer than thirty-two", kVstMaxEffectNameLen) > 0; }
    VstInt32 processEvents(VstEvents* events) override
    {
        seenEvents = events->numEvents;
        return 1;
    }
    void suspend() override { ++suspends; }
    void resume() override { ++resumes; }

    bool* destroyed;
    float params[4] = {};
    VstInt32 lastFrames = -1;
    int seenEvents = -1;
    int suspends = 0, resumes = 0;
};

class AudioEffectDispatch : public ::testing::Test
{
protected:
    void SetUp() override { gHost = &host; }
    void TearDown() override
    {
        if (!destroyed)
            fx->dispatcher(effClose, 0, 0, nullptr, 0.0f);
        gHost = nullptr;
    }

    HostLog host;
    bool destroyed = false;
    TestEffect* fx = new TestEffect(&destroyed);
    AEffect* e = fx->getAeffect();
};

TEST_F(AudioEffectDispatch, RecordPointsBackAtTheEffect)
{
    EXPECT_EQ(e->magic, kEffectMagic);
    EXPECT_EQ(AudioEffect::fromAeffect(e), fx);
    EXPECT_EQ(e->numParams, 4);
    EXPECT_EQ(AudioEffect::fromAeffect(nullptr), nullptr);
}

TEST_F(AudioEffectDispatch, CloseDeletesTheEffect)
{
    EXPECT_EQ(e->dispatcher(e, effClose, 0, 0, nullptr, 0.0f), 1);
    EXPECT_TRUE(destroyed);
}

TEST_F(AudioEffectDispatch, ParameterEntriesIgnoreIndexesOutsideTheRange)
{
    e->setParameter(e, 2, 0.25f);
    e->setParameter(e, -1, 0.5f);
    e->setParameter(e, 4, 0.5f);
    EXPECT_FLOAT_EQ(e->getParameter(e, 2), 0.25f);
    EXPECT_EQ(e->getParameter(e, 4), 0.0f);
    EXPECT_EQ(e->getParameter(e, -7), 0.0f);
}

TEST_F(AudioEffectDispatch, OpcodesReachTheirOperations)
{
    EXPECT_EQ(e->dispatcher(e, effCanDo, 0, 0, const_cast<char*>("receiveVstEvents"), 0.0f), 1);
    EXPECT_EQ(e->dispatcher(e, effCanDo, 0, 0, const_cast<char*>("other"), 0.0f), 0);
    EXPECT_EQ(e->dispatcher(e, effCanDo, 0, 0, nullptr, 0.0f), 0);

    e->dispatcher(e, effSetSampleRate, 0, 0, nullptr, 96000.0f);
    EXPECT_EQ(fx->getSampleRate(), 96000.0f);
    e->dispatcher(e, effSetBlockSize, 0, 256, nullptr, 0.0f);
    EXPECT_EQ(fx->getBlockSize(), 256);

    e->dispatcher(e, effMainsChanged, 0, 1, nullptr, 0.0f);
    e->dispatcher(e, effMainsChanged, 0, 0, nullptr, 0.0f);
    EXPECT_EQ(fx->resumes, 1);
    EXPECT_EQ(fx->suspends, 1);

    auto block = allocateVstEvents(2);
    block->numEvents = 2;
    EXPECT_EQ(e->dispatcher(e, effProcessEvents, 0, 0, block.get(), 0.0f), 1);
    EXPECT_EQ(fx->seenEvents, 2);

    e->processReplacing(e, nullptr, nullptr, 64);
    EXPECT_EQ(fx->lastFrames, 64);
    e->processReplacing(e, nullptr, nullptr, -5);
    EXPECT_EQ(fx->lastFrames, 64);

    char name[kVstMaxEffectNameLen + 8];
    std::memset(name, '#', sizeof name);
    EXPECT_EQ(e->dispatcher(e, effGetEffectName, 0, 0, name, 0.0f), 1);
    EXPECT_EQ(std::strlen(name), static_cast<std::size_t>(kVstMaxEffectNameLen - 1));
    EXPECT_EQ(name[kVstMaxEffectNameLen], '#');

    EXPECT_EQ(e->dispatcher(e, effCanBeAutomated, 3, 0, nullptr, 0.0f), 1);
    EXPECT_EQ(e->dispatcher(e, effCanBeAutomated, 4, 0, nullptr, 0.0f), 0);
    EXPECT_EQ(e->dispatcher(e, effGetVstVersion, 0, 0, nullptr, 0.0f), kVstVersion);
    EXPECT_EQ(e->dispatcher(e, effEditOpen, 0, 0, nullptr, 0.0f), 0) << "no editor";
}

TEST_F(AudioEffectDispatch, HostCallsUseTheirOpcodes)
{
    fx->setParameterAutomated(1, 0.75f);
    EXPECT_FLOAT_EQ(fx->getParameter(1), 0.75f);
    ASSERT_EQ(host.opcodes.back(), audioMasterAutomate);
    EXPECT_EQ(host.lastIndex, 1);
    EXPECT_FLOAT_EQ(host.lastOpt, 0.75f);

    host.time.tempo = 133.0;
    host.time.flags = kVstTempoValid;
    ASSERT_NE(fx->getTimeInfo(kVstTempoValid), nullptr);
    EXPECT_EQ(fx->getTimeInfo(kVstTempoValid)->tempo, 133.0);
    EXPECT_EQ(fx->canHostDo("sendVstTimeInfo"), 1);
    EXPECT_TRUE(fx->beginEdit(2));
    EXPECT_EQ(host.opcodes.back(), audioMasterBeginEdit);
    EXPECT_TRUE(fx->endEdit(2));
    EXPECT_EQ(host.opcodes.back(), audioMasterEndEdit);
    EXPECT_TRUE(fx->updateDisplay());
    EXPECT_EQ(host.opcodes.back(), audioMasterUpdateDisplay);
    EXPECT_EQ(fx->updateSampleRate(), 48000.0f);
    EXPECT_EQ(fx->updateBlockSize(), 1024) << "a zero answer keeps the stored size";
}

TEST_F(AudioEffectDispatch, HostVendorStringIsCutToItsLimit)
{
    const std::string longName(100, 'v');
    host.vendor = longName.c_str();
    char text[kVstMaxVendorStrLen + 8];
    std::memset(text, '#', sizeof text);
    EXPECT_TRUE(fx->getHostVendorString(text));
    EXPECT_EQ(std::string(text), std::string(kVstMaxVendorStrLen - 1, 'v'));
    EXPECT_EQ(text[kVstMaxVendorStrLen], '#');
}

struct CountingEditor : AEffEditor
{
    explicit CountingEditor(AudioEffect* fx, bool* gone_) : AEffEditor(fx), gone(gone_)
    {
        rect.right = 640;
        rect.bottom = 480;
    }
    ~CountingEditor() override { *gone = true; }
    bool onWheel(float d) override { return d > 0; }
    bool* gone;
};

TEST_F(AudioEffectDispatch, EditorOpcodesAndOwnership)
{
    bool replacedGone = false, editorGone = false;
    fx->setEditor(new CountingEditor(fx, &replacedGone));
    fx->setEditor(fx->getEditor()); // installing the same editor again keeps it
    EXPECT_FALSE(replacedGone);
    fx->setEditor(new CountingEditor(fx, &editorGone));
    EXPECT_TRUE(replacedGone) << "a replaced editor is deleted at once";
    EXPECT_NE(e->flags & effFlagsHasEditor, 0);
    ERect* r = nullptr;
    EXPECT_EQ(e->dispatcher(e, effEditGetRect, 0, 0, &r, 0.0f), 1);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->right, 640);
    int window = 0;
    EXPECT_EQ(e->dispatcher(e, effEditOpen, 0, 0, &window, 0.0f), 1);
    EXPECT_TRUE(fx->getEditor()->isOpen());
    e->dispatcher(e, effEditClose, 0, 0, nullptr, 0.0f);
    EXPECT_FALSE(fx->getEditor()->isOpen());
    e->dispatcher(e, effClose, 0, 0, nullptr, 0.0f);
    EXPECT_TRUE(editorGone);
}

// An effect whose every operation fails with an exception, as a script error would.
struct ThrowingEffect : AudioEffectX
{
    explicit ThrowingEffect(bool* destroyed_) : AudioEffectX(nullptr, 1, 2), destroyed(destroyed_) {}
    ~ThrowingEffect() override { *destroyed = true; }
    bool* destroyed;
    [[noreturn]] static void fail() { throw std::runtime_error("script error"); }
    void processReplacing(float**, float**, VstInt32) override { fail(); }
    void processDoubleReplacing(double**, double**, VstInt32) override { fail(); }
    void setParameter(VstInt32, float) override { fail(); }
    float getParameter(VstInt32) override { fail(); }
    VstInt32 canDo(const char*) override { fail(); }
    VstInt32 getChunk(void**, bool) override { fail(); }
    void close() override { fail(); }
};

TEST(AudioEffectBoundary, NoExceptionReachesTheHostAndAFailedBlockIsSilent)
{
    bool destroyed = false;
    auto* fx = new ThrowingEffect(&destroyed);
    AEffect* e = fx->getAeffect();
    std::vector<float> left(8, 0.7f), right(8, 0.7f);
    float* outputs[] = {left.data(), right.data()};
    std::vector<double> leftD(8, 0.7), rightD(8, 0.7);
    double* outputsD[] = {leftD.data(), rightD.data()};
    void* chunk = nullptr;

    EXPECT_NO_THROW(e->processReplacing(e, nullptr, outputs, 8));
    EXPECT_EQ(left, std::vector<float>(8, 0.0f));
    EXPECT_EQ(right, std::vector<float>(8, 0.0f));
    EXPECT_NO_THROW(e->processDoubleReplacing(e, nullptr, outputsD, 8));
    EXPECT_EQ(rightD, std::vector<double>(8, 0.0));
    EXPECT_NO_THROW(e->setParameter(e, 1, 0.5f));
    EXPECT_EQ(e->getParameter(e, 1), 0.0f);
    EXPECT_EQ(e->dispatcher(e, effCanDo, 0, 0, const_cast<char*>("x"), 0.0f), 0);
    EXPECT_EQ(e->dispatcher(e, effGetChunk, 0, 0, &chunk, 0.0f), 0);
    // The host lets go of the effect after effClose, so a failing close still deletes it.
    EXPECT_EQ(e->dispatcher(e, effClose, 0, 0, nullptr, 0.0f), 1);
    EXPECT_TRUE(destroyed);
}
} // namespace

// ModernAnalogV2 keyed data: answers, the click request, sequencer inputs (as floats), the
// sequencer attachment, folder and bank names, voice kills, meters and the scope.

#include "ModernAnalogV2EngineFixture.h"

#include "dsp/synths/voices/StepSequencerV2.h"
#include "tests/support/TestTemp.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <cstring>
#include <string>

namespace
{
using namespace Mav2EngineTest;

float answerFloat(ModernAnalogV2& e, std::int32_t key)
{
    std::int64_t size = -1;
    const void* p = e.getData(key, &size);
    EXPECT_NE(p, nullptr) << key;
    EXPECT_EQ(size, 4) << key;
    float v = 0.0f;
    if (p)
        std::memcpy(&v, p, 4);
    return v;
}

std::int32_t answerInt(ModernAnalogV2& e, std::int32_t key)
{
    std::int64_t size = -1;
    const void* p = e.getData(key, &size);
    EXPECT_NE(p, nullptr) << key;
    std::int32_t v = -1;
    if (p)
        std::memcpy(&v, p, 4);
    return v;
}

TEST(ModernAnalogV2Data, AnswersWithoutAVoice)
{
    EngineFixture f;
    ModernAnalogV2& e = *f.engine;
    EXPECT_EQ(answerInt(e, fourCC("acct")), 1);
    EXPECT_EQ(answerInt(e, fourCC("crVc")), 0);
    for (std::int32_t key = ModernAnalogV2::firstMeterKey; key <= ModernAnalogV2::lastMeterKey; ++key)
        EXPECT_EQ(answerFloat(e, key), 0.0f) << key;
    std::int64_t size = 77;
    EXPECT_EQ(e.getData(ModernAnalogV2::scope1Key, &size), nullptr);
    EXPECT_EQ(size, 77) << "size left alone";
    EXPECT_EQ(e.getData(fourCC("zzzz"), &size), nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_TRUE(f.data("prpr", nullptr, 0));
    EXPECT_TRUE(e.isRecalling());
    EXPECT_TRUE(f.data("uprp", nullptr, 0));
    EXPECT_FALSE(e.isRecalling());
    EXPECT_FALSE(f.data("zzzz", nullptr, 0));
}

TEST(ModernAnalogV2Data, VoiceCountFollowsEveryPlayMode)
{
    for (const bool mono : {false, true})
        for (const bool unison : {false, true})
        {
            EngineFixture f;
            f.setPlay(mono ? 0 : 2, 0, unison, 3, 10);
            f.send(J5Test::noteStart(60, 100));
            f.send(J5Test::noteStart(67, 100));
            EXPECT_EQ(answerInt(*f.engine, fourCC("crVc")), f.voiceCount()) << mono << unison;
            EXPECT_GT(f.voiceCount(), 0);
        }
}

TEST(ModernAnalogV2Data, ClickLevelIsAQuarterOfTheVolumeSquared)
{
    EngineFixture f;
    const float accented[2] = {1.0f, 1.0f};
    f.data("Clck", accented, 8);
    EXPECT_EQ(f.engine->getClick().level, 0.25f);
    EXPECT_TRUE(f.engine->getClick().accent);
    const float plain[2] = {0.0f, 0.5f};
    f.data("Clck", plain, 8);
    EXPECT_EQ(f.engine->getClick().level, 0.0625f);
    EXPECT_FALSE(f.engine->getClick().accent);
    const float wrong[1] = {1.0f};
    f.data("Clck", wrong, 4);
    EXPECT_EQ(f.engine->getClick().level, 0.0625f) << "a wrong size is ignored";
    const float loud[2] = {0.0f, 50.0f};
    f.data("Clck", loud, 8);
    EXPECT_EQ(f.engine->getClick().level, 0.25f) << "the volume stops at 1";
    const float bad[2] = {0.0f, std::nanf("")};
    f.data("Clck", bad, 8);
    EXPECT_EQ(f.engine->getClick().level, 0.25f) << "a non-finite volume is ignored";
}

TEST(ModernAnalogV2Data, SequencerSmoothingCoefficient)
{
    EngineFixture f(44100.0f);
    EXPECT_FALSE(f.dataFloat("SC1s", 10000.0f));
    EXPECT_FLOAT_EQ(f.engine->getSequencerCoefficient(0), ((0.2401f - 0.49f) * 17.7f + 6.2831855f) * 0.49f);
    f.dataFloat("SC2s", 100.0f);
    const float x = 3200.0f / 44100.0f;
    EXPECT_FLOAT_EQ(f.engine->getSequencerCoefficient(1), ((x * x - x) * 17.7f + 6.2831855f) * x);
}

TEST(ModernAnalogV2Data, StepMessagesAreReadAsFloats)
{
    // The step sequencer sends gate, note and velocity as 4-byte floats.
    EngineFixture f;
    f.dataFloat("SqNt", 0.75f);
    f.dataFloat("SqVl", 0.5f);
    f.dataFloat("SqGt", 1.0f);
    EXPECT_EQ(f.engine->getSequencerNote(), 0.75f);
    EXPECT_EQ(f.engine->getSequencerVelocity(), 0.5f);
    EXPECT_EQ(f.engine->getSequencerGate(), 1.0f);
    const std::uint8_t on = 1;
    f.data("SqLg", &on, 1);
    EXPECT_TRUE(f.engine->getSequencerLegato());
    // The control lanes move toward their targets once per 32 samples.
    f.dataFloat("SqC1", 1.0f);
    f.render(512);
    EXPECT_GT(f.engine->getSequencerControl(0), 0.5f);
    EXPECT_EQ(f.engine->getSequencerControl(1), 0.0f);
}

TEST(ModernAnalogV2Data, SequencerIsTakenOnlyFromThePatchsOwnPart)
{
    EngineFixture f;
    // Any other address answers false and is never used.
    StepSequencerV2 stranger(&f.patch, &f.patch.info);
    void* address = &stranger;
    f.data("pSeq", &address, sizeof(address));
    EXPECT_EQ(f.engine->attachedSequencer(), nullptr);
    std::uint64_t junk = 0x1234;
    f.data("pSeq", &junk, sizeof(junk));
    EXPECT_EQ(f.engine->attachedSequencer(), nullptr);

    auto* own = new StepSequencerV2(&f.patch, &f.patch.info);
    f.patch.addPart(own);
    address = own;
    f.data("pSeq", &address, 4);
    EXPECT_EQ(f.engine->attachedSequencer(), nullptr) << "wrong size";
    f.data("pSeq", &address, sizeof(address));
    EXPECT_EQ(f.engine->attachedSequencer(), own);
}

TEST(ModernAnalogV2Data, FolderAndBankNamesAreCheckedBeforeUse)
{
    EngineFixture f;
    ModernAnalogV2& e = *f.engine;
    const std::string folder = "/home/user/Presets";
    e.setData(ModernAnalogV2::folderKey, folder.c_str(), static_cast<std::int64_t>(folder.size() + 1));
    EXPECT_STREQ(e.getFolderText(), folder.c_str());
    struct Case
    {
        std::int32_t key;
        std::string text;
        const char* what;
    };
    const Case refused[] = {
        {ModernAnalogV2::folderKey, std::string(1024, 'a'), "folder of 1024 characters"},
        {ModernAnalogV2::folderKey, "", "empty folder"},
        {ModernAnalogV2::folderKey, "/home/../etc", "folder with a parent step"},
        {ModernAnalogV2::bank1Key, std::string(128, 'b'), "bank of 128 characters"},
        {ModernAnalogV2::bank1Key, "../x", "bank leaving its folder"},
        {ModernAnalogV2::bank1Key, "a/b", "bank with a separator"},
        {ModernAnalogV2::bank1Key, "/abs", "absolute bank"},
    };
    const std::string bank = "Mine";
    e.setData(ModernAnalogV2::bank1Key, bank.c_str(), static_cast<std::int64_t>(bank.size()));
    for (const Case& c : refused)
    {
        EXPECT_FALSE(e.setData(c.key, c.text.c_str(), static_cast<std::int64_t>(c.text.size()))) << c.what;
        EXPECT_STREQ(e.getFolderText(), folder.c_str()) << c.what;
        EXPECT_STREQ(e.getBankName(0), "Mine") << c.what;
    }
    const std::string longest(127, 'c');
    e.setData(ModernAnalogV2::bank2Key, longest.c_str(), 127);
    EXPECT_EQ(std::string(e.getBankName(1)), longest);
    e.setData(ModernAnalogV2::bank1Key, "Bank A", 6);
    EXPECT_TRUE(e.isBankA(0));
    EXPECT_FALSE(e.isBankA(1));
    // The bank chooses the preset list the Mod1Preset row shows.
    char text[64] = {};
    e.getParameterInfo(ModernAnalogV2Parameters::mod1Preset)->type->getValueText(text, sizeof(text), 0.04f);
    EXPECT_STREQ(text, "Triangle");
    e.setData(ModernAnalogV2::bank1Key, "Other", 5);
    EXPECT_FALSE(e.isBankA(0));
    e.getParameterInfo(ModernAnalogV2Parameters::mod1Preset)->type->getValueText(text, sizeof(text), 0.04f);
    EXPECT_STRNE(text, "Triangle");
}

TEST(ModernAnalogV2Data, KillTakesTheQuietestVoiceIntoTheDeclick)
{
    EngineFixture f;
    f.send(J5Test::noteStart(60, 100));
    f.send(J5Test::noteStart(64, 100));
    f.render(256);
    f.send(J5Test::noteStop(64)); // released: the quietest
    f.render(256);
    EXPECT_FALSE(f.data("klVc", nullptr, 0));
    ASSERT_EQ(f.voiceCount(), 1);
    EXPECT_EQ(f.engine->firstVoice()->note, 60) << "the released voice went";
    f.render(256);
    for (float s : f.left)
        ASSERT_TRUE(std::isfinite(s));
    f.data("klVc", nullptr, 0);
    f.data("klVc", nullptr, 0); // nothing left: nothing happens
    EXPECT_EQ(f.voiceCount(), 0);
}
} // namespace

namespace
{
TEST(ModernAnalogV2Data, MetersShowHowFarModulationMovesAControl)
{
    using P = ModernAnalogV2Parameters;
    EngineFixture f;
    ModernAnalogV2& e = *f.engine;
    e.setParameter(P::macro1, 1.0f);      // Macro 1 at +1
    e.setParameter(P::mmOn1, 1.0f);
    setItem(e, P::mmSrc1, 1);             // Macro1
    e.setParameter(P::mmDepth1, 0.75f);   // depth 0.1767767
    setItem(e, P::mmDst1, 26);            // Osc1 P3
    f.send(J5Test::noteStart(60, 127));
    for (int b = 0; b < 20; ++b)
        f.render(512);
    EXPECT_NEAR(answerFloat(e, 1114), 0.1767767f, 1e-4f) << "Osc1 P3 moved by the route";
    for (std::int32_t key = ModernAnalogV2::firstMeterKey; key <= ModernAnalogV2::lastMeterKey; ++key)
        if (key != 1114)
            EXPECT_NEAR(answerFloat(e, key), 0.0f, 1e-5f) << key;
}
} // namespace

#include <unistd.h>

#include <filesystem>

namespace
{
TEST(ModernAnalogV2Data, PatternSavedByKeyLoadsWithThePresetRow)
{
    using P = ModernAnalogV2Parameters;
    namespace fs = std::filesystem;
    const fs::path root = V3Test::testTemp() / ("v3_mav2e_lfo_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "LFO" / "Mine");
    EngineFixture f;
    ModernAnalogV2& e = *f.engine;
    const std::string folder = root.string();
    e.setData(ModernAnalogV2::folderKey, folder.c_str(), static_cast<std::int64_t>(folder.size() + 1));
    e.setData(ModernAnalogV2::bank1Key, "Mine", 4);
    e.setParameter(P::mod1NumSteps, 0.2f);
    e.setParameter(P::mod1Step1Length + 2, 0.7f);
    const std::int32_t slot = 0; // "User A"
    e.setData(ModernAnalogV2::saveModLfo1Key, &slot, 4);
    ASSERT_TRUE(fs::exists(root / "LFO" / "Mine" / "User A.lfo"));

    e.setParameter(P::mod1Step1Length + 2, 0.1f);
    EXPECT_EQ(e.getParameter(P::mod1Preset), 0.0f) << "a hand edit is Custom";
    float userA = -1.0f;
    for (int k = 1; k <= 1000 && userA < 0.0f; ++k)
        if (const char* name = P::modLfoPresetName(0, k / 1000.0f, e.getSettings()); name && std::string(name) == "User A")
            userA = k / 1000.0f;
    ASSERT_GT(userA, 0.0f);
    e.setParameter(P::mod1Preset, userA);
    EXPECT_NEAR(e.getParameter(P::mod1Step1Length + 2), 0.1f, 1e-5f) << "the audio thread reads no file";
    f.render(32);
    EXPECT_NEAR(e.getParameter(P::mod1Step1Length + 2), 0.1f, 1e-5f) << "nothing before idle has read it";
    e.idle();
    f.render(32);
    EXPECT_NEAR(e.getParameter(P::mod1Step1Length + 2), 0.7f, 1e-5f) << "the saved step came back";
    EXPECT_NEAR(e.getParameter(P::mod1NumSteps), 0.2f, 1e-5f);
    EXPECT_EQ(e.getParameter(P::mod1Preset), userA) << "loading keeps the preset";
    EXPECT_FALSE(e.isRecalling());
    fs::remove_all(root);
}
} // namespace

namespace
{
TEST(ModernAnalogV2Data, ScopeTracesTheMeterVoicesOscillators)
{
    // One trace spans about one period of the oscillator: a held A3 draws a swing of both signs
    // on each oscillator's trace, within the scope's +-1.
    EngineFixture f;
    f.send(J5Test::noteStart(57, 100));
    for (int block = 0; block < 40; ++block)
        f.render(256);
    for (const std::int32_t key : {ModernAnalogV2::scope1Key, ModernAnalogV2::scope2Key})
    {
        std::int64_t size = 0;
        const auto* trace = static_cast<const float*>(f.engine->getData(key, &size));
        ASSERT_NE(trace, nullptr) << key;
        EXPECT_EQ(size, ModernAnalogV2::scopePoints * 4);
        const auto [lo, hi] = std::minmax_element(trace, trace + ModernAnalogV2::scopePoints);
        EXPECT_LT(*lo, -0.1f) << key;
        EXPECT_GT(*hi, 0.1f) << key;
        EXPECT_GE(*lo, -1.0f);
        EXPECT_LE(*hi, 1.0f);
    }
}
} // namespace

#include "PatchTestNodes.h"

#include "dsp/core/J5Debug.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace Olvex::J5M;
using PatchTest::PatchRig;

namespace
{
std::vector<std::string> printed;

struct CapturePrints
{
    CapturePrints()
    {
        printed.clear();
        J5Debug::setLevelMask(0);
        J5Debug::setOutputCallback([](const char* text) { printed.emplace_back(text); });
    }
    ~CapturePrints() { J5Debug::setOutputCallback(nullptr); }
    static bool saw(const std::string& text)
    {
        for (const std::string& p : printed)
            if (p.find(text) != std::string::npos)
                return true;
        return false;
    }
};

bool load(J5Patch& patch, const std::string& text) { return patch.setData(fourCC("chnk"), text.data(), static_cast<std::int64_t>(text.size())); }

std::string state(J5Patch& patch)
{
    std::int64_t n = 0;
    const char* text = static_cast<const char*>(patch.getData(fourCC("chnk"), &n));
    return std::string(text, static_cast<std::size_t>(n));
}
} // namespace

TEST(J5PatchState, SavesTheDocumentedExampleExactly)
{
    // One muted part "Lead" of type "X" at its defaults, with a CC 7 assignment to its Level
    // limited to 0.5.
    PatchRig rig;
    ASSERT_TRUE(load(*rig.patch, "<J5Patch><J5Part Type=\"X\" Name=\"Lead\" Mute=\"On\">"
                                 "<J5Assign Source=\"CC7\" Dest=\"Level\" Max=\"0.5\"/></J5Part></J5Patch>"));
    rig.patch->setStreamInfo(&rig.info);
    const std::string text = state(*rig.patch);

    // The LFO shapes (byte rows) are the LFO unit's default shape, written as hexadecimal.
    auto hexOf = [&](std::int32_t key) {
        std::int64_t n = 0;
        const auto* bytes = static_cast<const std::uint8_t*>(rig.patch->getData(key, &n));
        std::string hex;
        for (std::int64_t i = 0; i < n; ++i)
        {
            static const char digits[] = "0123456789ABCDEF";
            hex += digits[bytes[i] >> 4];
            hex += digits[bytes[i] & 15];
        }
        return hex;
    };
    std::string expected = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                           "<J5Patch Version=\"1.0\">\r\n"
                           "\t<J5Part Type=\"X\" Name=\"Lead\" Mute=\"On\">\r\n"
                           "\t\t<Mode>Soft</Mode>\r\n"
                           "\t\t<J5Assign Source=\"CC7\" Dest=\"Level\" Max=\"0.5\"/>\r\n"
                           "\t</J5Part>\r\n";
    auto row = [&expected](const std::string& id, const std::string& value) {
        expected += "\t<" + id + ">" + value + "</" + id + ">\r\n";
    };
    row("MasterVolume", "0.5");
    row("MasterTranspose", "0");
    row("MasterFineTune", "0.5");
    row("AutomationChannel", "-");
    row("SendAllCCsToParts", "0");
    row("KeyswitchStartNote", "24");
    row("KeyswitchMidiEnable", "1");
    row("CurrentKeyswitch", "-1");
    row("SoloSafe", "0");
    row("AuxEffectPatch", "-");
    row("AuxMasterSend", "0.70719999");
    row("BypassAllFX", "0");
    row("Disabled", "0");
    for (int k = 1; k <= 6; ++k)
        row("Edit" + std::to_string(k) + "Display", "Percent");
    for (int g = 1; g <= 8; ++g)
        row("MuteGroup" + std::to_string(g) + "Poly", "1");
    row("Mod1Data", hexOf(102));
    row("Mod2Data", hexOf(104));
    row("UiGroup", "A");
    row("SFFiltMode", "Multiple");
    for (const char* id : {"SFCutoff", "SFReso", "SFFiltEnvDepth", "SFFiltAttack", "SFFiltHold", "SFFiltDecay",
                           "SFFiltSustain", "SFFiltRelease", "SFAmpAttack", "SFAmpHold", "SFAmpDecay", "SFAmpSustain",
                           "SFAmpRelease", "SFAmpVel"})
        row(id, "0.5");
    expected += "</J5Patch>\r\n";
    EXPECT_EQ(text, expected);

    // Loading the text into a new patch gives the same text back.
    PatchRig other;
    ASSERT_TRUE(load(*other.patch, text));
    other.patch->setStreamInfo(&other.info);
    EXPECT_EQ(state(*other.patch), text);
    EXPECT_EQ(other.patch->getPartCount(), 1);
    EXPECT_STREQ(other.patch->getPartName(0), "Lead");
    EXPECT_TRUE(other.patch->getPart(0)->muted);
}

TEST(J5PatchState, SecondFullLoadFailsWithItsMessage)
{
    CapturePrints capture;
    PatchRig rig;
    const std::string text = "<J5Patch><J5Part Type=\"X\"/></J5Patch>";
    EXPECT_TRUE(load(*rig.patch, text));
    EXPECT_FALSE(load(*rig.patch, text));
    EXPECT_TRUE(CapturePrints::saw("J5Patch::setState should not be called if parts already exist!"));
    EXPECT_EQ(rig.patch->getPartCount(), 1);
}

// A state nested deeper than the reader follows is refused with the depth named, rather than
// loaded from the part of it that was read.
TEST(J5PatchState, AStateNestedTooDeepIsRefusedWithItsDepth)
{
    CapturePrints capture;
    PatchRig rig;
    std::string deep = "<J5Patch><J5Part Type=\"X\"/>";
    for (int i = 0; i < 100000; ++i)
        deep += "<d>";
    EXPECT_FALSE(load(*rig.patch, deep));
    EXPECT_TRUE(CapturePrints::saw("state refused: elements nested deeper than 256 levels"));
    EXPECT_EQ(rig.patch->getPartCount(), 0);
}

TEST(J5PatchState, ParametersOnlyKeepsTheEightMixerSettings)
{
    PatchRig rig;
    for (int i : {0, 3, 4, 20, 22, 76, 84})
        rig.patch->setParameter(i, 0.9f);
    const std::string text = "<J5Patch><Level>0.1</Level><Pan>0.2</Pan><FineTune>0.75</FineTune>"
                             "<J5Part Type=\"X\"/><J5Assign Source=\"CC1\" Dest=\"Pan\"/></J5Patch>";
    ASSERT_TRUE(rig.patch->setData(fourCC("para"), text.data(), static_cast<std::int64_t>(text.size())));
    EXPECT_FLOAT_EQ(rig.patch->getParameter(0), 0.9f);  // kept
    EXPECT_FLOAT_EQ(rig.patch->getParameter(3), 0.9f);  // kept, the text's value too
    EXPECT_FLOAT_EQ(rig.patch->getParameter(4), 0.9f);
    EXPECT_FLOAT_EQ(rig.patch->getParameter(20), 0.9f);
    EXPECT_FLOAT_EQ(rig.patch->getParameter(76), 0.9f);
    EXPECT_FLOAT_EQ(rig.patch->getParameter(22), 0.5f); // back to its default
    EXPECT_FLOAT_EQ(rig.patch->getParameter(25), 0.75f);
    EXPECT_FLOAT_EQ(rig.patch->getParameter(84), 0.9f); // above 81: untouched
    EXPECT_EQ(rig.patch->getPartCount(), 0);
    EXPECT_EQ(rig.patch->getAssignmentList(0, 1), nullptr);
}

TEST(J5PatchState, AssignmentsAndNamesFromText)
{
    CapturePrints capture;
    PatchRig rig;
    const std::string text = "<J5Patch>"
                             "<J5Part Mute=\"On\" Type=\"X\" Name=\"A\">"
                             "<J5Assign Source=\"DrumPad3\"/>"
                             "<J5Assign Source=\"CC2\" Dest=\"Gain\" Mode=\"Relative\" SourceValue=\"0.75\"/>"
                             "</J5Part>"
                             "<J5Assign Source=\"Edit7\" Dest=\"Pan\"/>"
                             "<J5Assign Source=\"Keyswitch0\" Dest=\"Pan\"/>"
                             "<J5Assign Source=\"CC12\" Name=\"Mod\"/>"
                             "<J5Assign Source=\"Edit2\" Dest=\"Pan\" Min=\"0.25\" Active=\"0\" Mode=\"Toggle\"/>"
                             "<CCName5>Expression</CCName5><CCName132>Nothing</CCName132><KnobName2>Cut</KnobName2>"
                             "</J5Patch>";
    ASSERT_TRUE(load(*rig.patch, text));
    rig.block();
    EXPECT_FALSE(rig.patch->getPart(0)->muted) << "Mute before Type does nothing";
    const J5Assignment* pad = rig.patch->getAssignmentList(3, 2);
    ASSERT_NE(pad, nullptr) << "a DrumPad assignment needs no Dest";
    EXPECT_EQ(pad->getMode(), 10);
    EXPECT_EQ(pad->getParameter(), 0);
    EXPECT_TRUE(CapturePrints::saw("  Assign Edit7 to Pan - failed!"));
    EXPECT_TRUE(CapturePrints::saw("  Assign Keyswitch0 to Pan - failed!"));
    EXPECT_STREQ(rig.patch->getSourceName(0, 12), "Mod");
    EXPECT_STREQ(rig.patch->getSourceName(0, 5), "Expression");
    EXPECT_STREQ(rig.patch->getSourceName(1, 1), "Cut");
    EXPECT_STREQ(rig.patch->getSourceName(1, 0), "1"); // a knob's default name
    const J5Assignment* knob = rig.patch->getAssignmentList(1, 1);
    ASSERT_NE(knob, nullptr);
    EXPECT_FALSE(knob->isActive());
    EXPECT_EQ(knob->getMode(), 6);
    EXPECT_FLOAT_EQ(knob->getMinimum(), 0.25f);
    // The relative assignment offsets Gain (0.25) by (0.75 x 2 - 1) = 0.5.
    EXPECT_NEAR(rig.patch->getPartNode(0)->getParameter(0), 0.75f, 1e-6f);
    EXPECT_FLOAT_EQ(rig.patch->getPartParameter(0, 0), 0.75f);
    EXPECT_FLOAT_EQ(rig.patch->getPart(0)->modulationSlots[0].baseValue, 0.25f);

    // The written state names the relative assignment with its value, and the base value.
    const std::string saved = state(*rig.patch);
    EXPECT_NE(saved.find("<Gain>0.25</Gain>"), std::string::npos) << saved;
    EXPECT_NE(saved.find("<J5Assign Source=\"CC2\" Dest=\"Gain\" Mode=\"Relative\" SourceValue=\"0.75\"/>"), std::string::npos);
    EXPECT_NE(saved.find("<J5Assign Source=\"DrumPad3\" Mode=\"DrumPad\" SourceValue=\"0.5\"/>"), std::string::npos);
}

TEST(J5PatchState, StoredDataIsOutsideInput)
{
    CapturePrints capture;
    PatchRig rig;
    // An unknown type is left out; children counts that reach past the list are cut back;
    // a value outside 0..1 falls back to the row default.
    const std::string text = "<J5Patch>"
                             "<J5Part Type=\"Midi\" Children=\"40\"/>"
                             "<J5Part Type=\"Nope\" Name=\"Gone\" Children=\"2\"/>"
                             "<J5Part Type=\"X\"><Gain>7.5</Gain><Level>nan</Level></J5Part>"
                             "<J5Part Type=\"X\" Children=\"-3\"/>"
                             "<Pan>-4</Pan>"
                             "</J5Patch>";
    ASSERT_TRUE(load(*rig.patch, text));
    EXPECT_TRUE(CapturePrints::saw("  failed to create Nope \"Gone\""));
    ASSERT_EQ(rig.patch->getPartCount(), 3);
    EXPECT_STREQ(rig.patch->getPartType(1), "X");
    EXPECT_EQ(rig.patch->getPartChildCount(0), 2);
    EXPECT_EQ(rig.patch->getPartChildCount(2), 0);
    EXPECT_FLOAT_EQ(rig.patch->getPartParameter(1, 0), 0.25f);
    EXPECT_FLOAT_EQ(rig.patch->getPartParameter(1, 1), 0.5f);
    EXPECT_FLOAT_EQ(rig.patch->getParameter(4), 0.5f);
    rig.block(); // installs and renders without reading past the list

    // A constructor that throws makes no part; the rest of the state loads.
    J5Part::registerType("Throws", [](xvDSP_Parent*, xvStreamInfo*) -> xvDSP* { throw std::runtime_error("no memory"); }, 4);
    PatchRig thrown;
    const std::string withThrow = "<J5Patch><J5Part Type=\"Throws\"/><J5Part Type=\"X\"/></J5Patch>";
    EXPECT_TRUE(load(*thrown.patch, withThrow));
    EXPECT_EQ(thrown.patch->getPartCount(), 1);
    EXPECT_TRUE(CapturePrints::saw("  Throws could not be created: no memory"));
    EXPECT_FALSE(thrown.insert(0, "Throws"));

    // Malformed texts change nothing.
    PatchRig other;
    for (const char* bad : {"", "J5Patch", "<J5Part Type=\"X\"/>", "<J5Patchy/>", "\xff\xfe<"})
        EXPECT_FALSE(load(*other.patch, bad)) << bad;
    EXPECT_EQ(other.patch->getPartCount(), 0);
    EXPECT_FALSE(other.patch->setData(fourCC("chnk"), nullptr, 10));
}

TEST(J5PatchState, PartTextsRoundTrip)
{
    PatchRig rig;
    ASSERT_TRUE(rig.insert(0, "X", " Name=\"One\""));
    rig.patch->setPartParameterAt(0, 1, 0.125f);
    int size = 0;
    char* text = rig.patch->getPartState(0, &size, false);
    ASSERT_NE(text, nullptr);
    const std::string part(text, static_cast<std::size_t>(size));
    delete[] text;
    EXPECT_NE(part.find("<J5Part Version=\"1.0\" Type=\"X\" Name=\"One\">"), std::string::npos) << part;
    EXPECT_NE(part.find("<Level>0.125</Level>"), std::string::npos);
    EXPECT_EQ(part.find("<Gain>"), std::string::npos) << "defaults are left out";

    rig.patch->setPartParameterAt(0, 1, 0.9f);
    EXPECT_TRUE(rig.patch->setPartState(0, part.c_str(), static_cast<std::int64_t>(part.size()), true, 0, true));
    EXPECT_FLOAT_EQ(rig.patch->getPartParameter(0, 1), 0.125f);
    const std::string wrongType = "<J5Part Type=\"Fx\"><Level>0.5</Level></J5Part>";
    EXPECT_FALSE(rig.patch->setPartState(0, wrongType.c_str(), static_cast<std::int64_t>(wrongType.size()), true, 0, true));
    EXPECT_FALSE(rig.patch->applyPartParameters(5, part.c_str(), static_cast<std::int64_t>(part.size())));
    EXPECT_TRUE(rig.patch->replacePart(0, part.c_str(), static_cast<std::int64_t>(part.size()), true));
    EXPECT_FLOAT_EQ(rig.patch->getPartParameter(0, 1), 0.125f);
    const std::string unknown = "<J5Part Type=\"Nope\"/>";
    EXPECT_FALSE(rig.patch->insertPart(0, unknown.c_str(), static_cast<std::int64_t>(unknown.size()), true));
    EXPECT_EQ(rig.patch->getPartCount(), 1);
}

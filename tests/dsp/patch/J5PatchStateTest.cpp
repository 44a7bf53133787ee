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
    PatchRig rig;
    ASSERT_TRUE(rig.insert(0, "X", " Name=\"Lead\""));
    rig.patch->setPartParameterAt(0, J5Patch::muteCode, 1.0f);
    rig.patch->addAssignment(0, 7, 0, 1, 0, 0.0f, 0.5f, nullptr);
    const std::string text = state(*rig.patch);

    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                             "<J5Patch Version=\"1.0\">\r\n"
                             "\t<J5Part Type=\"X\" Name=\"Lead\" Mute=\"On\">\r\n"
                             "\t\t<Mode>Soft</Mode>\r\n"
                             "\t\t<J5Assign Source=\"CC7\" Dest=\"Level\" Max=\"0.5\"/>\r\n"
                             "\t</J5Part>\r\n";
    ASSERT_EQ(text.substr(0, head.size()), head) << text;
    // Then the patch's own secondary parameters in table order, none of its primary ones, and
    // the name-only element of CC 7 (named after its destination).
    std::size_t at = head.size();
    for (int i = 0; i < J5Patch::parameterCount; ++i)
    {
        const xvParameterInfo* row = J5Patch::getParameterRow(i);
        const std::string open = std::string("\t<") + row->id + ">";
        const std::size_t found = text.find(open, head.size());
        if (i < J5Patch::primaryParameterCount || (!row->type && i != 102 && i != 104))
        {
            EXPECT_EQ(found, std::string::npos) << row->id;
            continue;
        }
        ASSERT_NE(found, std::string::npos) << row->id;
        EXPECT_GE(found, at) << row->id << " out of order";
        at = found;
    }
    EXPECT_NE(text.find("\t<MasterVolume>0.5</MasterVolume>\r\n"), std::string::npos);
    EXPECT_NE(text.find("\t<AutomationChannel>-</AutomationChannel>\r\n"), std::string::npos);
    EXPECT_NE(text.find("\t<KeyswitchStartNote>24</KeyswitchStartNote>\r\n"), std::string::npos) << "note rows write their index";
    const std::string tail = "\t<J5Assign Source=\"CC7\" Name=\"Level\"/>\r\n</J5Patch>\r\n";
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);

    // Loading the text into a new patch gives the same text back.
    PatchRig other;
    ASSERT_TRUE(load(*other.patch, text));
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

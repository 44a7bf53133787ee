#include "engine/modulators/MidiLayerGroupFilter.h"
#include "engine/modulators/MidiStringArticulation.h"
#include "engine/modules/PluginEvents.h"
#include "tests/engine/modulators/ValueModulatorsFixture.h"

namespace
{
using namespace V3Test;
using Znt::MidiLayerGroupFilter;
using Znt::MidiStringArticulation;

struct GroupFilterTest : ValueModulatorsFixture
{
    /** A filter on the source uid with value, resolved as after a state load when resolve. */
    MidiLayerGroupFilter* filter(const std::string& sourceUid, const std::string& value, bool resolve = true)
    {
        auto* f = make<MidiLayerGroupFilter>("filter" + std::to_string(++count));
        EXPECT_TRUE(f->setState(stateWith(f, picojson::value(sourceUid), picojson::value(value))));
        if (resolve)
        {
            f->syncParameterCache(false);
            f->syncParameterCache(true);
        }
        return f;
    }
    /** The module's own state with the two keys set to the given values. */
    static picojson::value stateWith(Znt::ZntPlugin* m, picojson::value source, picojson::value value)
    {
        picojson::value state;
        m->getState(state);
        state.get<picojson::object>()["layerGroupSource"] = std::move(source);
        state.get<picojson::object>()["filterValue"] = std::move(value);
        return state;
    }
    static bool hasKey(Znt::ZntPlugin* m, const char* key)
    {
        picojson::value state;
        m->getState(state);
        return Tolvane::Json::find(state, key) != nullptr;
    }
    int count = 0;
};

TEST_F(GroupFilterTest, NoteOnsPassOnlyForTheMatchingGroup)
{
    auto* source = make<MidiStringArticulation>("source");
    MidiLayerGroupFilter* e = filter("source", "E");
    MidiLayerGroupFilter* empty = filter("source", "");
    EXPECT_TRUE(empty->processMidiEvent(midiMessage(0x90, 40, 100))) << "empty value, empty group";
    ASSERT_TRUE(source->processMidiEvent(midiMessage(0x90, 40, 100))); // group "E"
    EXPECT_FALSE(empty->processMidiEvent(midiMessage(0x90, 40, 100))) << "once the source has a group";
    struct Case
    {
        int status, velocity;
        bool passes;
        const char* what;
    } cases[] = {
        {0x90, 100, true, "same group"}, {0x93, 0, true, "velocity 0, same group"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(e->processMidiEvent(midiMessage(c.status, 40, c.velocity)), c.passes) << c.what;

    ASSERT_TRUE(source->processMidiEvent(midiMessage(0x90, 45, 100))); // group "A"
    const Case other[] = {
        {0x90, 100, false, "other group"},   {0x90, 0, false, "velocity 0 is tested too"},
        {0x80, 64, true, "note-off passes"}, {0xB0, 7, true, "controller passes"},
        {0xE0, 64, true, "bend passes"},
    };
    for (const Case& c : other)
        EXPECT_EQ(e->processMidiEvent(midiMessage(c.status, 40, c.velocity)), c.passes) << c.what;
    EXPECT_TRUE(hasKey(e, "layerGroupSource"));
    EXPECT_TRUE(hasKey(e, "filterValue"));
    EXPECT_EQ(e->getParameterName(5), "Unused");
    EXPECT_EQ(e->getNumParameters(), 6);
}

TEST_F(GroupFilterTest, UnresolvedSourcesLetEverythingThroughAndSaveNoKeys)
{
    auto* source = make<MidiStringArticulation>("source");
    source->processMidiEvent(midiMessage(0x90, 45, 100)); // group "A"

    MidiLayerGroupFilter* pending = filter("source", "E", false);
    EXPECT_TRUE(pending->processMidiEvent(midiMessage(0x90, 45, 100))) << "before pass 1";
    pending->syncParameterCache(false);
    EXPECT_TRUE(pending->processMidiEvent(midiMessage(0x90, 45, 100))) << "pass 0 resolves nothing";
    pending->syncParameterCache(true);
    EXPECT_FALSE(pending->processMidiEvent(midiMessage(0x90, 45, 100))) << "pass 1 resolves";

    MidiLayerGroupFilter* missing = filter("nobody", "E");
    EXPECT_TRUE(missing->processMidiEvent(midiMessage(0x90, 45, 100)));
    EXPECT_EQ(missing->getLayerGroupSource(), "") << "a missing uid is cleared";
    EXPECT_FALSE(hasKey(missing, "layerGroupSource"));
    EXPECT_FALSE(hasKey(missing, "filterValue"));

    MidiLayerGroupFilter* notASource = filter(missing->getUid(), "E");
    EXPECT_TRUE(notASource->processMidiEvent(midiMessage(0x90, 45, 100)));
    EXPECT_EQ(notASource->getLayerGroupSource(), missing->getUid()) << "kept in memory";
    EXPECT_FALSE(hasKey(notASource, "layerGroupSource"));
    EXPECT_FALSE(hasKey(notASource, "filterValue"));

    // Wrong kinds read as empty strings.
    EXPECT_TRUE(notASource->setState(stateWith(notASource, picojson::value(3.0), parse(R"(["E"])"))));
    EXPECT_EQ(notASource->getLayerGroupSource(), "");
    EXPECT_EQ(notASource->getFilterValue(), "");
}

TEST_F(GroupFilterTest, FollowsTheSourcesRenameAndRemoval)
{
    auto* source = make<MidiStringArticulation>("source");
    MidiLayerGroupFilter* f = filter("source", "E");
    source->processMidiEvent(midiMessage(0x90, 45, 100)); // "A"
    ASSERT_FALSE(f->processMidiEvent(midiMessage(0x90, 45, 100)));

    ASSERT_TRUE(source->renameUid("strings"));
    EXPECT_EQ(f->getLayerGroupSource(), "strings");
    EXPECT_FALSE(f->processMidiEvent(midiMessage(0x90, 45, 100))) << "still filtering";
    picojson::value state;
    f->getState(state);
    EXPECT_EQ(Tolvane::Json::getString(state, "layerGroupSource", ""), "strings");

    inst.getEventHub()->moduleRemoved("strings");
    EXPECT_TRUE(f->processMidiEvent(midiMessage(0x90, 45, 100))) << "removed source: filter off";
    EXPECT_EQ(f->getLayerGroupSource(), "");
    EXPECT_FALSE(hasKey(f, "layerGroupSource"));
}
} // namespace

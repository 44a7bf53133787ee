#include "InstrumentTestKinds.h"
#include "StateTestServices.h"
#include "tests/support/RecordingAlerts.h"

#include "engine/instrument/JsonHasMember.h"
#include "engine/modules/EffectsBus.h"
#include "kernel/Zlib.h"
#include "platform/os/Alerts.h"

#include <gtest/gtest.h>

#include <functional>

using InstrumentTest::Fixture;
using StateTest::parse;
using StateTest::textOf;
using Znt::ZntInstrument;

namespace
{
constexpr const char* kMinimal = R"({"path":"@ZntInstrument"})";

struct StateFixture : Fixture
{
    explicit StateFixture(picojson::value description = picojson::value()) : Fixture(std::move(description))
    {
        instrument->setServices(&services);
        services.parameters = {0.1f, 0.2f, 0.3f, 0.4f};
    }
    std::string text() { return instrument->Tolvane::Serializable::getState(false); }
    bool load(const std::string& json) { return instrument->setState(parse(json)); }

    StateTest::Services services;
    V3Test::RecordingAlerts alerts;
};

/** A sound with modules in every rack, as a user would have built it. */
void buildSound(ZntInstrument& i)
{
    Znt::ZntLayer* layer = i.addLayer();
    layer->addOscillator("iOsc", "osc1");
    layer->addEffect("iFx0", "voiceFx");
    layer->addEffect("iFx2", "postFx");
    layer->setLayerEnvelope(layer->addModulator("iEnv", "env"));
    layer->addMidiPlayer("iMidi", "arp");
    layer->setParameterValue(Znt::ZntLayer::kLevel, 0.375f);
    i.addLayer()->isOff = true;
    i.addEffect("iFx1", "masterFx");
    i.addModulator("iGMod", "lfo");
    i.addMidiPlayer("iMidi", "seq");
    i.addUtility("iUtil", "util");
    i.stash = "script data";
    i.tags = {"Pad", "Warm"};
    i.comments = "made for tests";
}

TEST(InstrumentState, FreshInstrumentWritesAnEmptyObject)
{
    StateFixture f;
    picojson::value state;
    f.instrument->getState(state);
    ASSERT_TRUE(state.is<picojson::object>());
    EXPECT_TRUE(state.get<picojson::object>().empty());
    EXPECT_EQ(f.text(), "{\n\n}");
    EXPECT_FALSE(f.instrument->hasStateDocument());
}

TEST(InstrumentState, WriteLoadWriteGivesTheSameText)
{
    StateFixture f;
    ASSERT_TRUE(f.load(kMinimal));
    buildSound(*f.instrument);
    const std::string first = f.text();
    EXPECT_NE(first.find("\"pitchBendRangeUp\":12,"), std::string::npos);
    EXPECT_NE(first.find("\"patchFormatVersion\":1,"), std::string::npos);
    EXPECT_NE(first.find("\"path\":\"@ZntInstrument\""), std::string::npos);

    // Into the same instrument and into a second one.
    ASSERT_TRUE(f.instrument->Tolvane::Serializable::setState(first));
    EXPECT_EQ(f.text(), first);
    StateFixture g;
    ASSERT_TRUE(g.instrument->Tolvane::Serializable::setState(first));
    EXPECT_EQ(g.text(), first);
    ASSERT_EQ(g.instrument->getLayers().size(), 2u);
    EXPECT_TRUE(g.instrument->getLayers().at(1)->isOff);
    EXPECT_EQ(g.instrument->getLayers().at(0)->getLayerEnvelope()->getUid(), "env");
    EXPECT_EQ(g.instrument->tags, (std::vector<std::string>{"Pad", "Warm"}));
    EXPECT_EQ(g.instrument->stash, "script data");
}

TEST(InstrumentState, LoadRaisesItsEventsInOrder)
{
    StateFixture f;
    std::vector<std::string> seen;
    picoevents::ScopedCallbacksHolder holder;
    holder.subscribe(f.hub.stateBusy, [&](bool busy) { seen.push_back(busy ? "busy" : "idle"); });
    holder.subscribe(f.services.events.instrumentStateChanged, [&] { seen.push_back("stateChanged"); });
    holder.subscribe(f.services.events.tuningChanged, [&](ZntInstrument*) { seen.push_back("tuning"); });
    holder.subscribe(f.instrument->instrumentChanged, [&](ZntInstrument*) { seen.push_back("changed"); });
    ASSERT_TRUE(f.load(R"({"path":"@ZntInstrument","layers":[{"path":"@ZntLayer","uid":"L"}]})"));
    EXPECT_EQ(seen, (std::vector<std::string>{"busy", "stateChanged", "changed", "tuning", "changed", "stateChanged", "idle"}));
    // Queued work runs first; parameter bindings are dropped before the modules go and made again after.
    EXPECT_EQ(f.services.log, (std::vector<std::string>{"runnables", "forget", "callbacks", "bind"}));
    EXPECT_FALSE(f.instrument->isLoadingPreset());
    EXPECT_EQ(f.instrument->getPresetLoadCount(), 1);

    seen.clear();
    picojson::value state;
    f.services.log.clear();
    f.instrument->getState(state);
    EXPECT_EQ(seen, (std::vector<std::string>{"busy", "idle"}));
    EXPECT_EQ(f.services.log, (std::vector<std::string>{"callbacks", "runnables"}));
}

TEST(InstrumentState, TemplateVersionCompatibility)
{
    struct Case
    {
        const char* compatible; // description member, or null for none
        const char* version;    // document member, or null for none
        bool accepted;
    };
    const Case cases[] = {
        {nullptr, nullptr, true},  {nullptr, "7", true},   {"[]", nullptr, false}, {"[]", "0", false},
        {"[\"0\"]", nullptr, true}, {"[\"0\"]", "0", true}, {"[\"1\",\"2\"]", "2", true}, {"[\"1\",\"2\"]", "20", false},
        {"[1,\"1\"]", "1", true},  {"[0]", nullptr, false}, {"\"0\"", "9", true},
    };
    for (const Case& c : cases)
    {
        const std::string description = c.compatible != nullptr ? std::string(R"({"compatibleTemplateVersions":)") + c.compatible + "}" : "{}";
        StateFixture f(parse(description));
        std::string doc = R"({"path":"@ZntInstrument","stash":"new")";
        if (c.version != nullptr)
            doc += std::string(R"(,"templateVersion":")") + c.version + "\"";
        doc += "}";
        EXPECT_EQ(f.load(doc), c.accepted) << description << " " << doc;
        EXPECT_EQ(f.instrument->stash == "new", c.accepted) << doc;
        if (c.accepted)
        {
            EXPECT_EQ(f.instrument->templateVersion, c.version != nullptr ? c.version : "0");
        }
    }
}

// A refused preset keeps the current sound and shows its alert while audio runs.
TEST(InstrumentState, RefusedTemplateLeavesTheInstrumentUntouched)
{
    StateFixture f(parse(R"({"compatibleTemplateVersions":["3"]})"));
    ASSERT_TRUE(f.load(R"({"path":"@ZntInstrument","templateVersion":"3"})"));
    buildSound(*f.instrument);
    const std::string before = f.text();

    class SuspensionProbe : public Tolvane::Platform::AlertBackend
    {
    public:
        explicit SuspensionProbe(ZntInstrument& i) : instrument(i), previous(Tolvane::Platform::setAlertBackend(this)) {}
        ~SuspensionProbe() override { Tolvane::Platform::setAlertBackend(previous); }
        int show(const Tolvane::Platform::AlertRequest& request) override
        {
            requests.push_back(request);
            suspended.push_back(instrument.isRenderSuspended());
            return 0;
        }
        ZntInstrument& instrument;
        Tolvane::Platform::AlertBackend* previous;
        std::vector<Tolvane::Platform::AlertRequest> requests;
        std::vector<bool> suspended;
    } probe(*f.instrument);

    EXPECT_FALSE(f.load(R"({"path":"@ZntInstrument","templateVersion":"4","layers":[]})"));
    EXPECT_EQ(f.text(), before);
    EXPECT_EQ(f.instrument->getLayers().size(), 2u);
    ASSERT_EQ(probe.requests.size(), 1u);
    EXPECT_EQ(probe.requests[0].title, "Error");
    EXPECT_EQ(probe.requests[0].message, "This preset is not compatible with this plugin version");
    EXPECT_EQ(probe.requests[0].level, Tolvane::Platform::AlertLevel::caution);
    EXPECT_EQ(probe.suspended, std::vector<bool>{false});
}

TEST(InstrumentState, RefusedDocumentsChangeNothing)
{
    StateFixture f;
    ASSERT_TRUE(f.load(kMinimal));
    buildSound(*f.instrument);
    const std::string before = f.text();
    for (const char* doc : {R"({})", R"({"path":3})", R"({"path":"@ZntLayer"})", R"([])", R"("@ZntInstrument")",
                            R"({"internalPresetPath":7})"})
    {
        EXPECT_FALSE(f.load(doc)) << doc;
        EXPECT_EQ(f.text(), before) << doc;
    }
    // Text that does not parse is reported and changes nothing.
    for (const char* text : {"{\"path\":\"@ZntInstrument\",", "not json", "x\x01\x02garbage"})
    {
        EXPECT_FALSE(f.instrument->Tolvane::Serializable::setState(std::string(text))) << text;
        EXPECT_EQ(f.text(), before) << text;
    }
    EXPECT_EQ(Tolvane::Serializable::lastParseError().rfind("Serializable::jonParseError: ", 0), 0u);
}

/** count module states {"path":type,"uid":prefix<n>} as a JSON array text. */
std::string moduleArray(int count, const char* type, const char* prefix)
{
    std::string text = "[";
    for (int n = 0; n < count; ++n)
        text += std::string(n > 0 ? "," : "") + "{\"path\":\"" + type + "\",\"uid\":\"" + prefix + std::to_string(n) + "\"}";
    return text + "]";
}

// A module list past the racks' 256 once lost modules without a word (a layer of 2000
// oscillators was dropped whole); such a preset is now refused whole with a message that names
// the list, and the current sound stays. Lists at the bound still load in full, and clones
// past it are still cut.
TEST(InstrumentState, ModuleListsPastTheBoundRefuseThePresetByName)
{
    const std::string layer = R"({"path":"@ZntLayer","uid":"L1","oscs":)";
    std::string pathless = R"({"uid":"u0","inner":{"path":"iUtil"}})";
    for (int n = 1; n < 300; ++n)
        pathless += R"(,{"uid":"u","inner":{"path":"iUtil"}})";
    const struct
    {
        std::string document;
        const char* names; ///< what the message must name; null: the document loads
    } cases[] = {
        {R"({"path":"@ZntInstrument","layers":[)" + layer + moduleArray(2000, "iOsc", "o") + "}]}",
         "the oscillators of layer \"L1\" make, with the layer, more than 256 modules"},
        {R"({"path":"@ZntInstrument","layers":[{"path":"@ZntLayer","uid":"L1","mods":)" + moduleArray(300, "iEnv", "m") + "}]}",
         "the modulators of layer \"L1\" make"},
        {R"({"path":"@ZntInstrument","layers":)" + moduleArray(257, "@ZntLayer", "L") + "}", "its layers make, together with what"},
        {R"({"path":"@ZntInstrument","fxs":)" + moduleArray(1000, "iFx1", "f") + "}", "its effects make more than 256"},
        {R"({"path":"@ZntInstrument","mods":)" + moduleArray(257, "iGMod", "g") + "}", "its modulators make"},
        // At the bound: the layer and 255 oscillators; clones past it alone are cut, as before;
        // elements without a "path" make none.
        {R"({"path":"@ZntInstrument","layers":[{"path":"@ZntLayer","uid":"C","numClones":64,"oscs":)" + moduleArray(4, "iOsc", "o")
             + "}]}",
         nullptr},
        {R"({"path":"@ZntInstrument","layers":[)" + layer + moduleArray(255, "iOsc", "o") + "}]}", nullptr},
        {R"({"path":"@ZntInstrument","utilities":[)" + pathless + "]}", nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.names != nullptr ? c.names : "loads");
        StateFixture f;
        ASSERT_TRUE(f.load(kMinimal));
        buildSound(*f.instrument);
        const std::string before = f.text();
        const std::string message = ZntInstrument::describeOversizedModuleList(parse(c.document));
        if (c.names == nullptr)
        {
            EXPECT_EQ(message, "");
            EXPECT_TRUE(f.load(c.document));
            EXPECT_TRUE(f.alerts.alerts().empty());
            continue;
        }
        EXPECT_NE(message.find(c.names), std::string::npos) << message;
        EXPECT_FALSE(f.load(c.document));
        EXPECT_EQ(f.text(), before);
        const auto shown = f.alerts.alerts();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].title, "Error");
        EXPECT_EQ(shown[0].message, message);
    }
    // The list at the bound arrives whole.
    StateFixture f;
    ASSERT_TRUE(f.load(R"({"path":"@ZntInstrument","layers":[)" + layer + moduleArray(255, "iOsc", "o") + "}]}"));
    ASSERT_EQ(f.instrument->getLayers().size(), 1u);
    EXPECT_EQ(f.instrument->getLayers().at(0)->oscillators.size(), 255u);
}

TEST(InstrumentState, DocumentWithoutUidGivesInstrumentUid)
{
    StateFixture f;
    ASSERT_TRUE(f.load(kMinimal));
    EXPECT_EQ(f.instrument->getUid(), "Instrument");
    EXPECT_EQ(f.instrument->findPlugin("Instrument"), f.instrument.get());
    ASSERT_TRUE(f.load(R"({"path":"@ZntInstrument","uid":"Mine"})"));
    EXPECT_EQ(f.instrument->getUid(), "Mine");
    EXPECT_EQ(f.instrument->findPlugin("Mine"), f.instrument.get());
}

TEST(InstrumentState, CommentsAndTags)
{
    StateFixture f;
    ASSERT_TRUE(f.load(R"({"path":"@ZntInstrument","tags":["a",3,"b",null],"comments":5})"));
    EXPECT_EQ(f.instrument->tags, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(f.instrument->comments, "");
    EXPECT_EQ(f.text().find("\"comments\""), std::string::npos);
    f.instrument->comments = "x";
    EXPECT_NE(f.text().find("\"comments\":\"x\""), std::string::npos);
    ASSERT_TRUE(f.load(R"({"path":"@ZntInstrument","tags":"a"})"));
    EXPECT_TRUE(f.instrument->tags.empty());
}

TEST(InstrumentState, OwnParametersAreClampedIntoTheirRange)
{
    // "Level", "Pan" and "Transpose" from a preset: beyond the range clamped, beyond the float
    // range the default.
    StateFixture f;
    ASSERT_TRUE(f.load(R"({"path":"@ZntInstrument","uid":"Instrument","parameters":[1e9,-4294967296,1e300,0.25]})"));
    EXPECT_EQ(f.instrument->getParameterValue(0), 1.0f);
    EXPECT_EQ(f.instrument->getParameterValue(1), 0.0f);
    EXPECT_EQ(f.instrument->getParameterValue(2), f.instrument->getParameterDefaultValue(2));
    EXPECT_EQ(f.instrument->getParameterValue(3), 0.25f);
}

TEST(InstrumentState, PitchBendKeys)
{
    struct Case
    {
        const char* description;
        const char* keys;
        std::int64_t up, down, steps;
        float inverse;
    };
    const Case cases[] = {
        {"{}", "", 12, 12, 64, 0.015625f},
        {"{}", R"(,"pitchBendRange":7)", 7, 7, 64, 0.015625f},
        {"{}", R"(,"pitchBendRange":7,"pitchBendRangeDown":2)", 7, 2, 64, 0.015625f},
        {"{}", R"(,"pitchBendRangeUp":24,"pitchBendRangeDown":48,"pitchBendSmoothSteps":0)", 24, 48, 0, 0.0f},
        {"{}", R"(,"pitchBendSmoothSteps":8)", 12, 12, 8, 0.125f},
        {R"({"pitchBendRange":5})", "", 5, 5, 64, 0.015625f},
        {R"({"pitchBendRange":5,"pitchBendRangeDown":3})", "", 5, 3, 64, 0.015625f},
        // Bounded as read: bends of 0..48 semitones, 0..4096 smoothing steps.
        {"{}", R"(,"pitchBendRangeUp":4294967296,"pitchBendRangeDown":-7,"pitchBendSmoothSteps":9223372036854775807)", 48, 0, 4096,
         1.0f / 4096.0f},
        // Integer keys accept only integers.
        {"{}", R"(,"pitchBendRangeUp":7.0,"pitchBendRange":"9","pitchBendSmoothSteps":2.0)", 12, 12, 64, 0.015625f},
    };
    for (const Case& c : cases)
    {
        StateFixture f(parse(c.description));
        ASSERT_TRUE(f.load(std::string(R"({"path":"@ZntInstrument")") + c.keys + "}")) << c.keys;
        EXPECT_EQ(f.instrument->bendRangeUp, c.up) << c.description << c.keys;
        EXPECT_EQ(f.instrument->bendRangeDown, c.down) << c.description << c.keys;
        EXPECT_EQ(f.instrument->bendSmoothSteps, c.steps) << c.keys;
        EXPECT_EQ(f.instrument->bendSmoothStepsInverse, c.inverse) << c.keys;
    }

    StateFixture locked;
    locked.instrument->bendLocked = true;
    locked.instrument->bendRangeUp = 3;
    ASSERT_TRUE(locked.load(R"({"path":"@ZntInstrument","pitchBendRangeUp":24})"));
    EXPECT_EQ(locked.instrument->bendRangeUp, 3);
}

TEST(InstrumentState, TuningLockKeepsTheScaleAndRaisesNothing)
{
    StateFixture source;
    ASSERT_TRUE(source.load(kMinimal));
    source.instrument->getTuning().setReference(69, 432.0f);
    picojson::value scale;
    source.instrument->getTuning().getState(scale);
    const std::string doc = R"({"path":"@ZntInstrument","tuningScale":)" + textOf(scale) + "}";

    for (const bool locked : {false, true})
    {
        StateFixture f;
        f.instrument->tuningLocked = locked;
        int tuningEvents = 0;
        picoevents::ScopedCallbacksHolder holder;
        holder.subscribe(f.services.events.tuningChanged, [&](ZntInstrument*) { ++tuningEvents; });
        ASSERT_TRUE(f.load(doc));
        EXPECT_EQ(tuningEvents, locked ? 0 : 1);
        EXPECT_FLOAT_EQ(f.instrument->getTuning().noteToFrequency(69.0f), locked ? 440.0f : 432.0f);
    }
}

TEST(InstrumentState, PatchFormatUpgradeSteps)
{
    struct Case
    {
        const char* stored;
        std::vector<int> raised;
    };
    const Case cases[] = {
        {"1", {2, 3}}, {"", {2, 3}}, {"2", {3}}, {"3", {}}, {"9", {}}, {"1.0", {2, 3}}, {"\"1\"", {2, 3}},
        // An absurd version counts from 0 instead of asking for billions of steps.
        {"-9000000000000000000", {1, 2, 3}},
    };
    for (const Case& c : cases)
    {
        StateFixture f(parse(R"({"patchFormatVersion":3})"));
        std::vector<int> raised;
        picoevents::ScopedCallbacksHolder holder;
        holder.subscribe(f.services.events.patchFormatUpgrade, [&](int v) { raised.push_back(v); });
        std::string doc = R"({"path":"@ZntInstrument")";
        if (*c.stored != '\0')
            doc += std::string(R"(,"patchFormatVersion":)") + c.stored;
        ASSERT_TRUE(f.load(doc + "}"));
        EXPECT_EQ(raised, c.raised) << c.stored;
        EXPECT_NE(f.text().find("\"patchFormatVersion\":3,"), std::string::npos);
    }
}

TEST(InstrumentState, OlderEffectBusesGoFirstInReverse)
{
    Znt::EffectsBus::registerType();
    StateFixture f;
    ASSERT_TRUE(f.load(R"({"path":"@ZntInstrument","fxs":{"a":[{"path":"iFx1","uid":"main"}]},
        "fxBuses":[[{"path":"iFx2","uid":"in1"}],[{"path":"iFx2","uid":"in2"}]]})"));
    std::vector<std::string> uids;
    f.instrument->getEffects().forEach([&](Znt::ZntEffect* e) { uids.push_back(e->getUid()); });
    EXPECT_EQ(uids, (std::vector<std::string>{"Bus2", "Bus1", "main"}));
    EXPECT_NE(f.instrument->findPlugin("in1"), nullptr);
    EXPECT_NE(f.instrument->findPlugin("in2"), nullptr);
}

TEST(InstrumentState, WrongKindsAreSkipped)
{
    StateFixture f;
    ASSERT_TRUE(f.load(R"({"path":"@ZntInstrument","layers":{"a":1},"mods":"x","midiPlayers":3,"utilities":null,
        "fxs":7,"stash":1,"sourceProject":[],"tuningScale":"12tet","templateVersion":4})"));
    EXPECT_EQ(f.instrument->getLayers().size(), 0u);
    EXPECT_EQ(f.instrument->getEffects().size(), 0u);
    EXPECT_EQ(f.instrument->stash, "");
    EXPECT_EQ(f.instrument->templateVersion, "0");
    EXPECT_FLOAT_EQ(f.instrument->getTuning().noteToFrequency(69.0f), 440.0f);
}

TEST(InstrumentState, ParameterForm)
{
    StateFixture f(parse(R"({"saveSettingsForPanels":["L",4,"nobody","Instrument"]})"));
    ASSERT_TRUE(f.load(R"({"path":"@ZntInstrument","layers":[{"path":"@ZntLayer","uid":"L"}]})"));
    Znt::ZntLayer* layer = f.instrument->getLayers().at(0);
    layer->getLayerSettings().polyphony = 5;
    f.services.asParameters = true;
    picojson::value state;
    f.instrument->getState(state);
    EXPECT_EQ(Tolvane::Json::find(state, "layers"), nullptr);
    const auto* params = Tolvane::Json::getAs<picojson::array>(state, "params");
    ASSERT_NE(params, nullptr);
    ASSERT_EQ(params->size(), 4u);
    EXPECT_NEAR((*params)[2].get<double>(), 0.3, 1e-6);
    const auto* extra = Tolvane::Json::getAs<picojson::array>(state, "extraSettings");
    ASSERT_NE(extra, nullptr);
    ASSERT_EQ(extra->size(), 1u);
    EXPECT_EQ(Tolvane::Json::getString((*extra)[0], "uid", ""), "L");
    EXPECT_EQ(Tolvane::Json::getInt((*extra)[0].get("settings"), "polyphony", 0), 5);

    // Reading: fewer values than parameters give the defaults; more are ignored; wrong kinds
    // are skipped, numbers beyond the float range take the default; settings reach the module;
    // the modules stay.
    struct Case
    {
        const char* params;
        std::vector<float> expected;
    };
    const Case cases[] = {
        {"[0.5]", {0.5f, 0.25f, 0.5f, 0.75f}},
        {"[1,0,1,0,1,1]", {1.0f, 0.0f, 1.0f, 0.0f}},
        {"[\"x\",0.5,null,1e300]", {0.9f, 0.5f, 0.9f, 0.75f}},
        // values are normalised: outside 0..1 they are clamped
        {"[1e9,-1e30,4294967296,-0.5]", {1.0f, 0.0f, 1.0f, 0.0f}},
    };
    for (const Case& c : cases)
    {
        f.services.parameters.assign(4, 0.9f);
        const std::string doc = std::string(R"({"path":"@ZntInstrument","templateVersion":"unknown","params":)") + c.params +
                                R"(,"extraSettings":[{"uid":"L","settings":{"polyphony":3}},{"uid":5},7,{"uid":"nobody","settings":{}}]})";
        ASSERT_TRUE(f.load(doc)) << c.params;
        EXPECT_EQ(f.services.parameters, c.expected) << c.params;
        EXPECT_EQ(f.instrument->getLayers().at(0), layer);
        EXPECT_EQ(layer->getLayerSettings().polyphony, 3);
    }
}

namespace RefreshTest
{
inline const Znt::ZntPluginInfo keepingInfo{"iKeeping", "Keeping Fx", "Tests", 0x0008, 0, 0.1f};

/** An effect voice that keeps something of the sound it rendered until its state is cleared. */
class KeepingVoice : public Znt::ZntPlugin::ZntVoice
{
public:
    explicit KeepingVoice(Znt::ZntPlugin* owner) : ZntVoice(owner) {}
    int getNumOutputChannels() const noexcept override { return 2; }
    bool render(float**, float**, int, int) noexcept override
    {
        kept = true;
        return true;
    }
    void clearState() noexcept override { kept = false; }
    bool kept = false;
};

using KeepingEffect = V3Test::StandInModule<Znt::ZntEffect, KeepingVoice, keepingInfo>;
} // namespace RefreshTest

// A parameter-form preset keeps the modules: their sounding voices take its values at once and
// drop what they kept of the sound before. Both forms start the held-note and note-on counts
// anew.
TEST(InstrumentState, PresetLoadsRefreshRunningVoicesAndClearTheNoteCounts)
{
    Znt::registerModuleType<Znt::ZntEffect, RefreshTest::KeepingEffect>(RefreshTest::keepingInfo);
    StateFixture f;
    ASSERT_TRUE(f.load(R"({"path":"@ZntInstrument","fxs":{"a":[{"path":"iKeeping","uid":"fx"}]}})"));
    auto* fx = dynamic_cast<Znt::ZntPlugin*>(f.instrument->findPlugin("fx"));
    ASSERT_NE(fx, nullptr);
    fx->changeProcessingLevel(0);
    const int own = Znt::ZntEffect::kDryWet;
    fx->setParameterValue(own, 0.25f);
    auto* voice = static_cast<RefreshTest::KeepingVoice*>(fx->noteOn(60, 100, 0, nullptr));
    ASSERT_NE(voice, nullptr);
    voice->render(nullptr, nullptr, 0, 0);
    const std::uint8_t noteOn[4] = {0x90, 60, 100, 0};
    const std::uint8_t secondKey[4] = {0x90, 62, 100, 0};
    f.instrument->processMidiMessage(noteOn);
    f.instrument->processMidiMessage(secondKey);
    ASSERT_EQ(f.instrument->getAudioProcessor().getHeldNotes(), 2);
    ASSERT_EQ(f.instrument->getAudioProcessor().getNoteOnCount(), 2);

    // What the preset's engine parameter sets in the effect: the module has it, the voice not yet.
    fx->setParameterValue(own, 0.75f);
    ASSERT_TRUE(f.load(R"({"path":"@ZntInstrument","params":[0.5]})"));
    EXPECT_FLOAT_EQ(voice->getModulatedValue(own), 0.75f) << "the running voice kept the old value";
    EXPECT_FALSE(voice->kept) << "the running voice kept the old sound";
    EXPECT_EQ(f.instrument->getAudioProcessor().getHeldNotes(), 0);
    EXPECT_EQ(f.instrument->getAudioProcessor().getNoteOnCount(), 0);

    f.instrument->processMidiMessage(noteOn);
    ASSERT_TRUE(f.load(kMinimal));
    EXPECT_EQ(f.instrument->getAudioProcessor().getHeldNotes(), 0);
    EXPECT_EQ(f.instrument->getAudioProcessor().getNoteOnCount(), 0);
}

TEST(InstrumentState, InternalPresetPath)
{
    StateFixture f;
    f.services.packs[""]["presets/Pads/Warm.zntp"] = R"({"path":"@ZntInstrument","stash":"warm"})";
    f.services.packs["ABCD"]["presets/Lead.zntp"] = R"({"path":"@ZntInstrument","stash":"lead"})";
    f.services.packs[""]["presets/Loop.zntp"] = R"({"internalPresetPath":"Loop.zntp"})";

    // The document's other keys are not read; the named preset is.
    ASSERT_TRUE(f.load(R"({"internalPresetPath":"Pads\\Warm.zntp","path":"@ZntInstrument","stash":"ignored"})"));
    EXPECT_EQ(f.instrument->stash, "warm");
    EXPECT_EQ(f.instrument->internalPresetPath, "Pads\\Warm.zntp");
    picojson::value shortForm;
    EXPECT_TRUE(f.instrument->getInternalPresetState(shortForm));
    EXPECT_EQ(textOf(shortForm), "{\n\t\"internalPresetPath\":\"Pads\\\\Warm.zntp\"\n}");

    ASSERT_TRUE(f.instrument->loadInternalPreset("ABCD", "Lead.zntp"));
    EXPECT_EQ(f.instrument->stash, "lead");
    EXPECT_EQ(f.instrument->internalPresetPath, "<ABCD>:Lead.zntp");

    // Any other document clears the path, also a refused one.
    EXPECT_FALSE(f.load(R"({"path":"nothing"})"));
    EXPECT_EQ(f.instrument->internalPresetPath, "");
    picojson::value full;
    EXPECT_FALSE(f.instrument->getInternalPresetState(full));
    EXPECT_NE(Tolvane::Json::find(full, "path"), nullptr);

    // A preset that names an internal preset itself is not followed (no endless recursion).
    const std::string before = f.text();
    EXPECT_FALSE(f.load(R"({"internalPresetPath":"Loop.zntp"})"));
    EXPECT_EQ(f.text(), before);
    EXPECT_FALSE(f.load(R"({"internalPresetPath":"missing.zntp"})"));
}

// Preset names from chunks and preset files never leave the pack.
TEST(InstrumentState, InternalPresetPathsThatLeaveThePackAreRefused)
{
    StateFixture f;
    f.services.packs[""]["presets/ok.zntp"] = R"({"path":"@ZntInstrument"})";
    for (const char* path : {"../secret.zntp", "..\\secret.zntp", "a/../../b.zntp", "/etc/passwd", "\\\\server\\x", "C:\\x.zntp",
                             "<ABCD>:../x", "", "a/.."})
    {
        f.services.reads.clear();
        EXPECT_FALSE(f.instrument->loadInternalPreset(path)) << path;
        EXPECT_TRUE(f.services.reads.empty()) << path;
    }
    EXPECT_TRUE(f.instrument->loadInternalPreset("ok.zntp"));
    EXPECT_FALSE(f.instrument->loadInternalPreset("sub/../ok.zntp"));
}

TEST(InstrumentState, SavePresetCleansTheNameAndCompresses)
{
    for (const bool compressed : {false, true})
    {
        StateFixture f(compressed ? parse(R"({"useCompression":true})") : picojson::value());
        ASSERT_TRUE(f.load(kMinimal));
        f.instrument->setName("My/Pad:\"1\"*?<>\\");
        ASSERT_TRUE(f.instrument->savePreset());
        ASSERT_EQ(f.services.written.count("MyPad1.zntp"), 1u);
        EXPECT_EQ(f.instrument->currentPresetName, "MyPad1.zntp");
        std::string text = f.services.written["MyPad1.zntp"];
        if (compressed)
        {
            ASSERT_EQ(text.substr(0, 1), "x");
            std::string inflated;
            ASSERT_TRUE(Tolvane::zlibInflate(text.data(), text.size(), inflated, 1 << 24));
            text = inflated;
        }
        EXPECT_EQ(text, f.text());
    }

    StateFixture f;
    ASSERT_TRUE(f.load(kMinimal));
    for (const char* name : {"..", "/:*", ""})
    {
        f.instrument->setName(name);
        EXPECT_FALSE(f.instrument->savePreset()) << name;
    }
    EXPECT_TRUE(f.services.written.empty());
}

TEST(InstrumentState, JsonHasMemberComparesKindsExactly)
{
    const picojson::value v = parse(R"({"i":1,"d":1.5,"s":"x","o":{},"a":[],"b":true})");
    EXPECT_TRUE(Znt::jsonHasMember<std::int64_t>(v, "i"));
    EXPECT_FALSE(Znt::jsonHasMember<double>(v, "i"));
    EXPECT_TRUE(Znt::jsonHasMember<double>(v, "d"));
    EXPECT_FALSE(Znt::jsonHasMember<std::int64_t>(v, "d"));
    EXPECT_TRUE(Znt::jsonHasMember<std::string>(v, "s"));
    EXPECT_TRUE(Znt::jsonHasMember<picojson::object>(v, "o"));
    EXPECT_TRUE(Znt::jsonHasMember<picojson::array>(v, "a"));
    EXPECT_TRUE(Znt::jsonHasMember<bool>(v, "b"));
    EXPECT_FALSE(Znt::jsonHasMember<std::string>(v, "missing"));
    EXPECT_FALSE(Znt::jsonHasMember<std::string>(parse("[1]"), "s"));
}
} // namespace

namespace
{
/** Calls f(copy) for every member of value, at any depth (unless skip(path)), replaced in turn by
    each stand-in. */
void forEachMutation(const picojson::value& root, const std::function<bool(const std::vector<std::string>&)>& skip,
                     const std::function<void(const picojson::value&, const std::string&)>& f)
{
    const picojson::value standIns[] = {picojson::value(), picojson::value(std::int64_t{-3}), picojson::value(1e300), picojson::value("x"),
                                        picojson::value(picojson::object{})};
    std::vector<std::vector<std::string>> paths;
    std::function<void(const picojson::value&, std::vector<std::string>&)> collect = [&](const picojson::value& v, std::vector<std::string>& path) {
        if (v.is<picojson::object>())
            for (const auto& [key, member] : v.get<picojson::object>())
            {
                path.push_back(key);
                paths.push_back(path);
                collect(member, path);
                path.pop_back();
            }
        else if (v.is<picojson::array>())
            for (std::size_t i = 0; i < v.get<picojson::array>().size(); ++i)
            {
                path.push_back("#" + std::to_string(i));
                collect(v.get<picojson::array>()[i], path);
                path.pop_back();
            }
    };
    std::vector<std::string> start;
    collect(root, start);
    for (const auto& path : paths)
        for (const picojson::value& standIn : standIns)
            if (!skip(path))
        {
            picojson::value copy = root;
            picojson::value* at = &copy;
            for (std::size_t i = 0; i + 1 < path.size(); ++i)
                at = path[i][0] == '#' ? &at->get<picojson::array>()[std::stoul(path[i].substr(1))] : &at->get<picojson::object>()[path[i]];
            at->get<picojson::object>()[path.back()] = standIn;
            std::string where;
            for (const auto& p : path)
                where += "/" + p;
            f(copy, where + " = " + standIn.serialize());
        }
}

// Any member of any kind at any depth: the load never fails badly, and what it keeps is a
// stable state (written, loaded and written again it does not change).
TEST(InstrumentState, EveryMemberOfAnyKindLoadsToAStableState)
{
    StateFixture source;
    ASSERT_TRUE(source.load(kMinimal));
    buildSound(*source.instrument);
    picojson::value state;
    source.instrument->getState(state);

    // The members of the modules' own entries belong to the module kinds; the instrument's and
    // the layers' members, and every rack entry as a whole, are replaced.
    auto insideModule = [](const std::vector<std::string>& path) {
        for (std::size_t i = 0; i < path.size(); ++i)
        {
            const std::string& key = path[i];
            if (key == "oscGlobalParameters" && i + 1 < path.size())
                return true;
            if ((key == "oscs" || key == "a" || key == "mods" || key == "midiPlayers" || key == "utilities") && i + 2 < path.size())
                return true;
            // Single values of lists are the kernel's and the tuning scale's to read.
            if ((key == "parameters" || key == "tunings") && i + 1 < path.size())
                return true;
        }
        return false;
    };
    StateFixture f;
    // Small voice pools keep the many loads cheap.
    f.project.settings.maxPolyphony = 2;
    f.project.settings.voiceManagerPolyphonyScaling = 1;
    int applied = 0;
    forEachMutation(state, insideModule, [&](const picojson::value& mutated, const std::string& where) {
        if (!f.instrument->loadPreset(mutated))
            return;
        ++applied;
        const std::string first = f.text();
        ASSERT_TRUE(f.instrument->Tolvane::Serializable::setState(first)) << where;
        EXPECT_TRUE(f.text() == first) << where << " changes when it is written and loaded again";
    });
    EXPECT_GT(applied, 50);
}
} // namespace

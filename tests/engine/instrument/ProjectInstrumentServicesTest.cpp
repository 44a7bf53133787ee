// The instrument on the real project object: settings taken from the project, engine
// parameters carried into the instrument's modules and modulation links, and the bindings of a
// removed module dropped.

#include "engine/content/ZntProject.h"
#include "engine/instrument/ProjectInstrumentServices.h"
#include "tests/engine/instrument/InstrumentTestKinds.h"
#include "tests/support/RecordingAlerts.h"

#include <gtest/gtest.h>

namespace
{
using namespace InstrumentTest;

/** A project whose definition targets an effect parameter and a modulator's link amount, and
    a primary instrument reading that project. */
struct ProjectFixture
{
    V3Test::RecordingAlerts alerts;
    Znt::PluginEvents hub{nullptr};
    Znt::ZntProject project;
    std::unique_ptr<Znt::ProjectTempoDivisions> divisions;
    Znt::InstrumentProject view;
    std::unique_ptr<Znt::ProjectInstrumentServices> services;
    std::unique_ptr<Znt::ZntInstrument> instrument;

    ProjectFixture()
    {
        Tolvane::setMainThread();
        registerKinds();
        project.parametersDefinition.init(R"([{"id":"wet","m":{"t":"fx","p":3,"l":0.2,"h":0.8}},
                                              {"id":"amount","m":{"t":"mod","ml":0,"p":3}},
                                              {"id":"both","m":[{"t":"fx","p":3},{"t":"mod","ml":0,"p":1}]}])");
        project.tempoDivisions.setBuiltInTable();
        divisions = std::make_unique<Znt::ProjectTempoDivisions>(project);
        view = Znt::makeInstrumentProject(project, &hub, divisions.get());
        services = std::make_unique<Znt::ProjectInstrumentServices>(project);
        instrument = std::make_unique<Znt::ZntInstrument>(&view, "instrument");
        instrument->setServices(services.get());
        instrument->makePrimary(true);
    }
    ~ProjectFixture() { instrument.reset(); }
};

TEST(ProjectInstrumentServices, InstrumentReadsTheProject)
{
    ProjectFixture f;
    EXPECT_EQ(f.view.project, &f.project);
    EXPECT_EQ(f.view.settings.maxPolyphony, 64) << "a project whose settings were never read keeps the module defaults";
    EXPECT_EQ(f.view.settings.blockSize, 128);

    f.project.maxPolyphony = 12;
    f.project.voiceManagerPolyphonyScaling = 2;
    f.project.controlRate = 32;
    f.project.panCenterGainCompensation = 0.5f;
    const auto view = Znt::makeInstrumentProject(f.project, nullptr, nullptr);
    EXPECT_EQ(view.settings.maxPolyphony, 12);
    EXPECT_EQ(view.settings.voiceManagerPolyphonyScaling, 2);
    EXPECT_EQ(view.settings.blockSize, 32);
    EXPECT_FLOAT_EQ(view.settings.panCenterGainCompensation, 0.5f);

    ASSERT_NE(f.instrument->getTempoDivisions(), nullptr);
    const auto label = f.instrument->getTempoDivisions()->getDivisionName(0.5f);
    EXPECT_FALSE(label.empty());
    auto copy = f.instrument->createTempoDivisions();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getDivisionName(0.5f), label);
}

TEST(ProjectInstrumentServices, EngineValuesReachModulesAndLinks)
{
    ProjectFixture f;
    auto* fx = f.instrument->addEffect("iFx0", "fx");
    auto* mod = f.instrument->addModulator("iGMod", "mod");
    ASSERT_NE(fx, nullptr);
    ASSERT_NE(mod, nullptr);
    mod->getLinksModel().addLink();
    f.services->bindParameters(*f.instrument);

    f.services->setEngineParameter(0, 0.5f);
    EXPECT_FLOAT_EQ(fx->getParameterValue(3), 0.5f);
    f.services->setEngineParameter(0, 1.0f);
    EXPECT_FLOAT_EQ(fx->getParameterValue(3), 0.8f);
    f.services->setEngineParameter(1, 0.25f);
    EXPECT_FLOAT_EQ(mod->getLinksModel().getLinkK(0), 0.25f);
    EXPECT_FLOAT_EQ(f.services->getEngineParameter(1), 0.25f);

    auto values = f.services->getEngineValues();
    EXPECT_FLOAT_EQ(f.project.parametersDefinition.readParameterValue(f.services->getTargets(), values, 0), 1.0f);
    EXPECT_FLOAT_EQ(f.services->getEngineParameterDefault(1, *f.instrument), 1.0f) << "link amount default";
}

TEST(ProjectInstrumentServices, RemovedModuleLosesItsBindings)
{
    ProjectFixture f;
    const Tolvane::InternalPlugin* fx = f.instrument->addEffect("iFx0", "fx");
    auto* mod = f.instrument->addModulator("iGMod", "mod");
    mod->getLinksModel().addLink();
    f.services->bindParameters(*f.instrument);
    f.services->setEngineParameter(2, 0.5f);
    ASSERT_EQ(f.project.parametersDefinition.getParameter(0)->module, fx);

    f.hub.deleteModuleRequested("fx");
    ASSERT_EQ(f.instrument->findPlugin("fx"), nullptr);
    for (const auto& parameter : f.project.parametersDefinition.getParameters())
    {
        EXPECT_NE(parameter.module, fx) << "no parameter keeps the removed module";
        for (const auto& target : parameter.targets)
            EXPECT_NE(target.module, fx);
    }
    // The other target of the same parameter is still reached; the removed one is skipped.
    f.services->setEngineParameter(2, 0.75f);
    EXPECT_FLOAT_EQ(mod->getLinksModel().getLinkMin(0), 0.75f);
    f.services->setEngineParameter(0, 0.5f);
}
TEST(ProjectInstrumentServices, PanelVersionsComeFromTheModuleRegistry)
{
    registerKinds(); // panel version 0 for every test kind
    EXPECT_TRUE(Znt::isPanelVersionSupported("iFx0", 0));
    EXPECT_FALSE(Znt::isPanelVersionSupported("iFx0", 1));
    EXPECT_TRUE(Znt::isPanelVersionSupported("iGMod", 0)) << "any kind";
    EXPECT_FALSE(Znt::isPanelVersionSupported("@NOPE", 0));

    Znt::installPanelVersionCheck();
    Znt::ZntExpansion::ContentDescription d;
    d.setState(std::string(R"({"panelVersions":{"iFx0":0,"iOsc":0}})"));
    EXPECT_TRUE(d.isPlayable());
    d.setState(std::string(R"({"panelVersions":{"iFx0":0,"@NOPE":0}})"));
    EXPECT_FALSE(d.isPlayable());
    Znt::ZntExpansion::ContentDescription::setPanelVersionCheck(nullptr);
}

// Engine parameters that drive no module keep their values in the instrument's state: the
// services list them by id, and set them back held to 0..1; members of another kind, ids no
// parameter has and parameters that drive a module are left as they are.
TEST(ProjectInstrumentServices, ValuesOfParametersThatDriveNothingAreListedAndSetBack)
{
    ProjectFixture f;
    f.project.parametersDefinition.init(R"([{"id":"wet","m":{"t":"fx","p":3}},
                                            {"id":"amount","m":{"t":"mod","ml":0,"p":3}},
                                            {"id":"gone","m":[{"t":"absent","p":0},{"t":"alsoAbsent","p":1}]},
                                            {"id":"free"}])");
    f.services->resizeEngineValues();
    EXPECT_TRUE(f.services->getUnboundParameterValues().empty()) << "nothing is bound yet";
    f.instrument->addEffect("iFx0", "fx");
    f.services->bindParameters(*f.instrument);
    for (int i = 0; i < 4; ++i)
        f.services->setEngineParameter(i, 0.25f + 0.125f * static_cast<float>(i));
    const picojson::object listed = f.services->getUnboundParameterValues();
    EXPECT_EQ(picojson::value(listed).serialize(), R"({"amount":0.375,"free":0.625,"gone":0.5})")
        << "the modulator is absent, so its link drives nothing";

    struct Case
    {
        const char* members;
        int parameter;
        float value;
        const char* what;
    } cases[] = {
        {R"({"gone":0.75})", 2, 0.75f, "a number"},
        {R"({"gone":5})", 2, 1.0f, "an integer, held to 1"},
        {R"({"free":-2.5})", 3, 0.0f, "held to 0"},
        {R"({"free":"0.75"})", 3, 0.625f, "a text is skipped"},
        {R"({"free":[0.75]})", 3, 0.625f, "an array is skipped"},
        {R"({"wet":0.75})", 0, 0.25f, "a parameter that drives a module keeps the module's value"},
        {R"({"nobody":0.75,"Free":0.75})", 3, 0.625f, "ids are matched exactly"},
    };
    for (const Case& c : cases)
    {
        for (int i = 0; i < 4; ++i)
            f.services->setEngineParameter(i, 0.25f + 0.125f * static_cast<float>(i));
        picojson::value members;
        ASSERT_TRUE(picojson::parse(members, c.members).empty());
        f.services->setUnboundParameterValues(members.get<picojson::object>());
        EXPECT_FLOAT_EQ(f.services->getEngineParameter(c.parameter), c.value) << c.what;
    }
}

/** Records the relation actions the instrument's block start carries out. */
struct Actions : Znt::ParameterActionTarget
{
    std::string log;
    void notifyParameterChanged(std::int32_t i) noexcept override { log += "n" + std::to_string(i); }
    void reportAutomation(std::int32_t i) noexcept override { log += "a" + std::to_string(i); }
    void refreshHostDisplay() noexcept override { log += "r"; }
    void beginEdit(std::int32_t i) noexcept override { log += "b" + std::to_string(i); }
    void endEdit(std::int32_t i) noexcept override { log += "e" + std::to_string(i); }
};

TEST(ProjectInstrumentServices, BlockStartRunsRelationsAndTriggers)
{
    ProjectFixture f;
    f.project.parametersDefinition.init(R"({"p":[{"id":"go","fl":1,"tr":true},{"id":"x"}],
                                            "pr":[{"src":"go","dst":"x","delay":1,"full":true}]})");
    f.services->resizeEngineValues();
    Actions actions;
    f.view.parameterActions = &actions;
    f.services->setEngineParameter(0, 1.0f);
    f.instrument->beginBlock();
    EXPECT_TRUE(f.project.parametersDefinition.isReset(0));
    EXPECT_EQ(actions.log, "");
    f.instrument->beginBlock();
    EXPECT_EQ(actions.log, "a1") << "delay 1 runs at the second block start";
}
} // namespace

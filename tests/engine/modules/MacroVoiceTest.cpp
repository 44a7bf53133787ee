#include "tests/engine/modules/ContainersTestKinds.h"
#include "tests/support/AllocationCounter.h"

namespace
{
using namespace V3Test;
using namespace V3Test::Containers;
using Znt::ZntPlugin;

/** Incoming links of target whose source is source. */
int linksFrom(const Tolvane::ModulationTarget* target, const Tolvane::ModulationSource* source)
{
    int n = 0;
    for (const Tolvane::ModulationLink* link = target->getFirstLink(); link != nullptr; link = link->nextOfTarget)
        n += link->source == source ? 1 : 0;
    return n;
}

struct MacroFixture : ContainerFixture
{
    void SetUp() override
    {
        ContainerFixture::SetUp();
        macro = keep(placeModule(new MacroModule(&host, "macro"), &host, 0));
        osc = macro->add(macro->oscillators, "rOsc");
        fx = static_cast<RouteFx*>(macro->add(macro->effects, "rFx"));
        lfo = static_cast<KindsLfo*>(macro->add(macro->modulators, "kLfo"));
    }
    MacroModule::Voice* play(std::uint8_t key = 60)
    {
        macro->forwardNoteOn(0, key, 100);
        return macro->voice(macro->readVoiceManager()->getNumActiveVoices() - 1);
    }
    Znt::ZntPlugin::ZntVoice* oscVoice(MacroModule::Voice* v) { return v->getOscillatorVoices().at(0); }
    Znt::ZntPlugin::ZntVoice* fxVoice(MacroModule::Voice* v) { return v->getEffectVoices().at(0); }
    Znt::ZntPlugin::ZntVoice* lfoVoice(MacroModule::Voice* v) { return v->getModulatorVoices().at(0); }

    MacroModule* macro = nullptr;
    Znt::ZntOsc* osc = nullptr;
    RouteFx* fx = nullptr;
    KindsLfo* lfo = nullptr;
};

TEST_F(MacroFixture, NoteOnTakesOneSubVoicePerModuleAsItsChildren)
{
    MacroModule::Voice* v = play();
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->getOscillatorVoices().size(), 1u);
    ASSERT_EQ(v->getEffectVoices().size(), 1u);
    ASSERT_EQ(v->getModulatorVoices().size(), 1u);
    for (ZntPlugin::ZntVoice* sub : {oscVoice(v), fxVoice(v), lfoVoice(v)})
    {
        EXPECT_EQ(sub->getParentVoice(), v);
        EXPECT_EQ(sub->getKey(), 60);
    }
    EXPECT_EQ(v->getOwnerUid(), "macro");
    EXPECT_EQ(v->findVoiceOfModule(fx->getSerialNumber()), fxVoice(v));
    EXPECT_EQ(v->findVoiceOfModule(macro->getSerialNumber()), nullptr);
    EXPECT_EQ(v->findOwnVoice(macro->getSerialNumber()), v);
}

TEST_F(MacroFixture, BypassedModuleIsSkippedUnlessAContainerHoldsIt)
{
    set(fx, ZntPlugin::kBypass, 0.0f);
    EXPECT_TRUE(play(60)->getEffectVoices().empty());
    fx->setContainerModule(macro);
    EXPECT_EQ(play(61)->getEffectVoices().size(), 1u);
    fx->setContainerModule(nullptr);
}

TEST_F(MacroFixture, NoteOffLeavesEffectSubVoicesRunning)
{
    MacroModule::Voice* v = play();
    macro->forwardNoteOff(0, 60, 0);
    EXPECT_FALSE(v->getGate());
    EXPECT_FALSE(oscVoice(v)->getGate());
    EXPECT_FALSE(lfoVoice(v)->getGate());
    EXPECT_TRUE(fxVoice(v)->getGate());
}

TEST_F(MacroFixture, LegatoReachesEverySubVoiceAndPitchBendOnlyOscillators)
{
    MacroModule::Voice* v = play();
    v->setKeyAndVelocity(64, 90, true);
    for (ZntPlugin::ZntVoice* sub : {static_cast<ZntPlugin::ZntVoice*>(v), oscVoice(v), fxVoice(v), lfoVoice(v)})
    {
        EXPECT_EQ(sub->getKey(), 64);
        EXPECT_EQ(sub->getVelocity(), 90);
    }
    EXPECT_TRUE(static_cast<RouteOsc::Voice*>(oscVoice(v))->lastRestored);
    v->pitchBend(0, 0.75f);
    EXPECT_EQ(static_cast<RouteOsc::Voice*>(oscVoice(v))->pitchBends, 1);
    EXPECT_EQ(static_cast<RouteFx::Voice*>(fxVoice(v))->pitchBends, 0);
}

TEST_F(MacroFixture, OneRemovalRemovesEveryOccurrenceKeepingOrder)
{
    auto* second = macro->add(macro->effects, "rFx");
    MacroModule::Voice* v = play();
    ASSERT_EQ(v->getEffectVoices().size(), 2u);
    ZntPlugin::ZntVoice* first = fxVoice(v);
    ZntPlugin::ZntVoice* other = v->getEffectVoices()[1];
    ASSERT_EQ(other->getModule(), second);
    v->effectList().push_back(first);
    v->removeSubVoice(first);
    ASSERT_EQ(v->getEffectVoices().size(), 1u);
    EXPECT_EQ(v->getEffectVoices()[0], other);
    v->effectList().insert(v->effectList().begin(), other);
    v->forgetVoice(other);
    EXPECT_TRUE(v->getEffectVoices().empty());
    // A sub-voice that leaves clears its parent itself; these two were taken out by hand.
    first->setParentVoice(nullptr);
    other->setParentVoice(nullptr);
}

TEST_F(MacroFixture, DestroyingAModuleMidNoteLeavesNoDanglingSubVoice)
{
    MacroModule::Voice* v = play();
    ZntPlugin* detached = macro->effects.detachPlugin(fx->getUid());
    ASSERT_EQ(detached, fx);
    fx->destroy();
    fx = nullptr;
    EXPECT_TRUE(v->getEffectVoices().empty());
    EXPECT_EQ(v->getOscillatorVoices().size(), 1u);
    StereoBuffer out(16);
    macro->render(nullptr, out.channels(), 0, 16);
    macro->killAllVoices(false);
}

TEST_F(MacroFixture, RecyclingReturnsEverySubVoiceToItsPool)
{
    MacroModule::Voice* v = play();
    ZntPlugin::ZntVoice* sub = fxVoice(v);
    macro->killAllVoices(false);
    EXPECT_TRUE(v->getOscillatorVoices().empty());
    EXPECT_TRUE(v->getEffectVoices().empty());
    EXPECT_TRUE(v->getModulatorVoices().empty());
    EXPECT_EQ(fx->activeVoices(), 0);
    EXPECT_EQ(sub->getParentVoice(), nullptr);
    EXPECT_EQ(lfo->readVoiceManager()->getNumActiveVoices(), 0);
}

TEST_F(MacroFixture, ModulatorSubVoiceLinksToItsTargetsOncePerNote)
{
    lfo->addModulationLink(fx, RouteFx::kGain, 0);
    lfo->addModulationLink(fx, ZntPlugin::kBypass, 0);
    MacroModule::Voice* v = play();
    auto* source = dynamic_cast<Tolvane::ModulationSource*>(lfoVoice(v));
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(linksFrom(fxVoice(v), source), 1);
    EXPECT_EQ(linksFrom(fx->getBypassModulationProcessor(false), source), 1) << "the bypass link goes to the module's processor once";
}

TEST_F(MacroFixture, NoteOnDoesNotAllocateWithReservedLists)
{
    lfo->addModulationLink(fx, RouteFx::kGain, 0);
    play(60);
    macro->killAllVoices(false);
    AllocationCounter counter;
    macro->forwardNoteOn(0, 61, 100);
    macro->forwardNoteOff(0, 61, 0);
    macro->killAllVoices(false);
    EXPECT_EQ(counter.count(), 0u);
}

// Inside a chain the content modules' per-block hook already ran their voices' modulation:
// the chain voice does not run it again, so a modulator advances once per block.
TEST_F(ContainerFixture, ChainModulatorAdvancesOncePerBlock)
{
    Znt::ParallelEffectChain* chain = makeChain(0);
    auto* modulator = static_cast<KindsLfo*>(chain->addModulator("kLfo", "wobble"));
    modulator->changeProcessingLevel(0);
    chain->addEffect("rFx", "fx");
    chain->forwardNoteOn(0, 60, 100);
    auto manager = chain->readVoiceManager();
    ASSERT_EQ(manager->getNumActiveVoices(), 1);
    auto* v = static_cast<Znt::ParallelEffectChain::Voice*>(manager->getVoice(0));
    ASSERT_EQ(v->getModulatorVoices().size(), 1u);
    auto* lfoVoice = static_cast<KindsLfo::Voice*>(v->getModulatorVoices()[0]);
    const int before = lfoVoice->steps;
    chain->beginBlock();
    EXPECT_EQ(lfoVoice->steps, before + 1);
}

// A global modulator's link to a global effect is bound when it is made; the chain voice's start
// must not bind it a second time (the effect would be modulated twice).
TEST_F(ContainerFixture, GlobalLinkIsNotBoundTwice)
{
    Znt::ParallelEffectChain* chain = makeChain(1);
    auto* modulator = static_cast<KindsLfo*>(chain->addModulator("kLfo", "wobble"));
    auto* target = static_cast<RouteFx*>(chain->addEffect("rFx", "fx"));
    modulator->addModulationLink(target, RouteFx::kGain, 0);
    chain->rebuildVoices(false, true);
    auto* source = dynamic_cast<Tolvane::ModulationSource*>(modulator->readVoiceManager()->getVoice(0));
    ASSERT_NE(source, nullptr);
    ASSERT_NE(target->voice(), nullptr);
    EXPECT_EQ(linksFrom(target->voice(), source), 1);
}
} // namespace

#include "ui/panels/EngineItemTypes.h"

namespace Znt
{
namespace
{
namespace SB = ScriptBinding;

template <typename C, typename Base>
void registerOne(duk_context* ctx, const char* name)
{
    SB::registerConstructor<C, const char*>(ctx, name);
    SB::setBaseClass<Base, C>(ctx);
}

// Members ----

void registerVuMeterMembers(duk_context* ctx)
{
    using M = CustomChannelVuMeter;
    SB::registerProperty<M>(ctx, "provider", +[](M* m) { return m->getProviderName(); },
                            +[](M* m, const char* name) { m->setProviderName(name); });
    SB::registerProperty<M>(ctx, "channel", +[](M* m) { return static_cast<std::int32_t>(m->getChannel()); },
                            +[](M* m, std::int32_t c) { m->setChannel(c); });
    SB::registerProperty<M>(ctx, "peak", +[](M* m) { return m->getLastRawLevel(); }, nullptr);
    SB::registerProperty<M>(ctx, "peakDb", +[](M* m) { return levelToDb(m->getLastRawLevel()); }, nullptr);
    SB::registerProperty<M>(ctx, "peakHold", +[](M* m) { return m->getHeldPeak(); }, nullptr);
    SB::registerProperty<M>(ctx, "peakHoldDb", +[](M* m) { return levelToDb(m->getHeldPeak()); }, nullptr);
    SB::registerProperty<M>(ctx, "peakHoldTime", +[](M* m) { return m->getPeakHoldTime(); },
                            +[](M* m, std::int32_t ms) { m->setPeakHoldTime(ms); });
}

void registerKeyboardMembers(duk_context* ctx)
{
    using K = CustomKeyboard;
    SB::registerMethod(ctx, "findPadByNote", +[](K* k, std::int32_t note) { return k->findPadByNote(note); });
    SB::registerProperty<K>(ctx, "notifyNotes", +[](K* k) { return k->notifyNotes; },
                            +[](K* k, bool on) { k->notifyNotes = on; });
}

void registerPadMembers(duk_context* ctx)
{
    using P = CustomPad;
    SB::registerProperty<P>(ctx, "note", +[](P* p) { return p->getNote(); }, +[](P* p, std::int32_t n) { p->setNote(n); });
    SB::registerProperty<P>(ctx, "internalPad", +[](P* p) { return p->internalPad; },
                            +[](P* p, const char* name) { p->internalPad = name; });
    SB::registerProperty<P>(ctx, "activeBackground", +[](P* p) { return p->getActiveBackground(); },
                            +[](P* p, const char* key) { p->setActiveBackground(key); });
    SB::registerProperty<P>(ctx, "useAlphaVelocity", +[](P* p) { return p->useAlphaVelocity; },
                            +[](P* p, bool on) {
                                p->useAlphaVelocity = on;
                                p->invalid();
                            });
}

void registerWaveformMembers(duk_context* ctx)
{
    using W = CustomWaveformDisplayer;
    SB::registerProperty<W>(ctx, "scroll", +[](W* w) { return w->getScroll(); }, +[](W* w, float v) { w->setScroll(v); });
    SB::registerProperty<W>(ctx, "zoom", +[](W* w) { return w->getZoom(); }, +[](W* w, float z) { w->setZoom(z); });
    SB::registerProperty<W>(ctx, "scalingFactor", +[](W* w) { return w->getScalingFactor(); },
                            +[](W* w, float f) { w->setScalingFactor(f); });
    SB::registerProperty<W>(ctx, "sampleSource", +[](W* w) { return w->getSampleSource(); },
                            +[](W* w, const char* name) { w->setSampleSource(name); });
    SB::registerProperty<W>(ctx, "currentWaveform", +[](W* w) { return w->getCurrentWaveform(); },
                            +[](W* w, std::int32_t i) { w->setCurrentWaveform(i); });
    SB::registerProperty<W>(ctx, "numWaveforms", +[](W* w) { return w->getSourceWaveformCount(); }, nullptr);
    SB::registerMethod(ctx, "getWaveformName", +[](W* w, std::int32_t i) { return w->getSourceWaveformName(i); });
    SB::registerMethod(ctx, "setSample", +[](W* w, std::int32_t c, std::int32_t i, float v) { w->writeSample(c, i, v); });
    SB::registerMethod(ctx, "getSample", +[](W* w, std::int32_t c, std::int32_t i) { return w->readSample(c, i); });
    SB::registerMethod(ctx, "shiftSamples", +[](W* w) { return w->shiftSamples(); });
    SB::registerProperty<W>(ctx, "activeAreaStart", +[](W* w) { return w->getActiveAreaStart(); },
                            +[](W* w, std::uint32_t s) { w->setActiveAreaStart(s); });
    SB::registerProperty<W>(ctx, "activeAreaEnd", +[](W* w) { return w->getActiveAreaEnd(); },
                            +[](W* w, std::uint32_t e) { w->setActiveAreaEnd(e); });
    SB::registerProperty<W>(ctx, "numSamples", +[](W* w) { return w->getNumModuleSamples(); }, nullptr);
    SB::registerProperty<W>(ctx, "canvasWidth", +[](W* w) { return static_cast<std::int32_t>(w->getCanvasWidth()); }, nullptr);
    SB::registerProperty<W>(ctx, "canvasHeight", +[](W* w) { return w->getCanvasHeight(); }, nullptr);
    SB::registerProperty<W>(ctx, "canvasX", +[](W* w) { return w->getCanvasX(); }, nullptr);
    SB::registerProperty<W>(ctx, "canvasY", +[](W* w) { return w->getCanvasY(); }, nullptr);
    SB::registerMethod(ctx, "toY", +[](W* w, float v) { return w->toY(v); });
    SB::registerMethod(ctx, "fromY", +[](W* w, std::int32_t y, bool clamp) { return w->fromY(y, clamp); });
    SB::registerProperty<W>(ctx, "currentDeformer", +[](W* w) { return w->getSourceCurrentDeformer(); },
                            +[](W* w, std::int32_t i) { w->setSourceCurrentDeformer(i); });
    SB::registerProperty<W>(ctx, "numDeformers", +[](W* w) { return w->getSourceDeformerCount(); }, nullptr);
    SB::registerMethod(ctx, "getDeformerName", +[](W* w, std::int32_t i) { return w->getSourceDeformerName(i); });
    SB::registerMethod(ctx, "deformStart", +[](W* w, float x, float y) { w->deformStartAt(x, y); });
    SB::registerMethod(ctx, "deformMove", +[](W* w, float x, float y) { w->deformMoveTo(x, y); });
    SB::registerMethod(ctx, "deformEnd", +[](W* w, float x, float y) { w->deformEndAt(x, y); });
    SB::registerProperty<W>(ctx, "playHead", +[](W* w) { return w->getPlayHead(); },
                            +[](W* w, std::int32_t p) { w->setPlayHead(p); });
}

void registerXYPadMembers(duk_context* ctx)
{
    using X = CustomXYPad;
    using A = CustomXYPad::Axis;
    using Item = Tolvane::CustomPanelItem;
    SB::registerProperty<X>(ctx, "hotspot", +[](X* x) { return x->getHotSpot(); }, +[](X* x, Item* i) { x->setHotSpot(i); });
    SB::registerProperty<X>(ctx, "valueX", +[](X* x) { return x->getAxisValue(A::x); },
                            +[](X* x, float v) { x->setAxisValue(A::x, v); });
    SB::registerProperty<X>(ctx, "valueY", +[](X* x) { return x->getAxisValue(A::y); },
                            +[](X* x, float v) { x->setAxisValue(A::y, v); });
    SB::registerMethod(ctx, "addVertex", +[](X* x, Item* i) { x->addVertex(i); });
    SB::registerMethod(ctx, "removeVertex", +[](X* x, Item* i) { x->removeVertex(i); });
    SB::registerMethod(ctx, "setBitmap", +[](X* x, std::int32_t index, std::string key) { x->setBitmap(index, key); });
}

void registerStereoVisualizerMembers(duk_context* ctx)
{
    using V = CustomStereoVisualizer;
    SB::registerProperty<V>(ctx, "provider", +[](V* v) { return v->getProviderName(); },
                            +[](V* v, const char* name) { v->connectByName(name); });
}
} // namespace

void registerEngineItemTypes(duk_context* ctx)
{
    using Item = Tolvane::CustomPanelItem;
    registerOne<CustomChannelVuLed, Item>(ctx, "VuLed");
    registerOne<CustomChannelVuMeter, Item>(ctx, "VuMeter");
    registerVuMeterMembers(ctx);
    registerOne<CustomKeyboard, Item>(ctx, "Keyboard");
    registerKeyboardMembers(ctx);
    registerOne<CustomPad, Tolvane::CustomContainer>(ctx, "Pad");
    registerPadMembers(ctx);
    registerOne<CustomModWheel, Tolvane::CustomKnob>(ctx, "Modwheel");
    registerOne<CustomPitchWheel, Tolvane::CustomKnob>(ctx, "Pitchwheel");
    registerOne<CustomWaveformDisplayer, Item>(ctx, "Waveform");
    registerWaveformMembers(ctx);
    SB::registerConstructor<CustomXYPad, const char*, std::int32_t, std::int32_t>(ctx, "XYPad");
    SB::setBaseClass<Tolvane::CustomContainer, CustomXYPad>(ctx);
    registerXYPadMembers(ctx);
    registerOne<CustomMidiInputLed, Tolvane::CustomButton>(ctx, "MidiInputLed");
    registerOne<CustomMidiLearnButton, Tolvane::CustomButton>(ctx, "MidiLearnButton");
    registerOne<CustomStereoVisualizer, Item>(ctx, "StereoVisualizer");
    registerStereoVisualizerMembers(ctx);
}
} // namespace Znt

#pragma once

#include "kernel/LocalEvents.h"
#include "kernel/MainTimer.h"
#include "kernel/SampleDataProvider.h"
#include "kernel/TwoDVisualizerSource.h"
#include "kernel/VuMeterProvider.h"
#include "platform/gui/CFrame.h"
#include "tests/support/ManualTimer.h"
#include "tests/ui/panels/PanelTestRig.h"
#include "tests/ui/toolkit/SkinTestSupport.h"
#include "ui/panels/EngineItemHost.h"

#include <array>
#include <functional>
#include <map>
#include <utility>
#include <string>
#include <vector>

namespace PanelTest
{
/** A 2-D visualizer effect as its views see it: pairs written are published by the next
    tick (100 ms). */
class FakeVisualizer : public Tolvane::TwoDVisualizerSource
{
public:
    FakeVisualizer() : TwoDVisualizerSource(100) {}
    void write(const std::vector<float>& left, const std::vector<float>& right)
    {
        for (std::size_t i = 0; i < left.size(); ++i)
            pending.emplace_back(left[i], right[i]);
    }
    std::uint64_t getNumPublishedPairs() const noexcept override { return published.size(); }
    std::pair<float, float> getPublishedPair(std::uint64_t i) const noexcept override
    {
        return i < published.size() ? published[i] : std::pair<float, float>{0.f, 0.f};
    }

protected:
    void beforeNotify() override { published = std::exchange(pending, {}); }

private:
    std::vector<std::pair<float, float>> pending, published;
};

/** A plug-in with an engine: its hub records editor MIDI as the plug-in object would send it
    (channel 255 becomes the plug-in's channel 0), its meters and modules are a test's. */
class FakeEngineHost : public FakeHost, public Znt::EngineItemHost
{
public:
    FakeEngineHost() : FakeHost(16)
    {
        const auto channel = [](unsigned char c) { return static_cast<std::uint8_t>(c == 255 ? 0 : c); };
        ids.push_back(hub.sendNoteOn.subscribe([this, channel](unsigned char k, unsigned char v, unsigned char c, bool) {
            midi.push_back({static_cast<std::uint8_t>(0x90 | channel(c)), k, v});
        }));
        ids.push_back(hub.sendControlChange.subscribe([this, channel](unsigned char n, unsigned char v, unsigned char c, bool) {
            midi.push_back({static_cast<std::uint8_t>(0xB0 | channel(c)), n, v});
        }));
        ids.push_back(hub.sendPitchBend.subscribe([this, channel](float bend, unsigned char c, bool) {
            bends.push_back(bend);
            const int v = std::min(static_cast<int>(std::clamp(bend, 0.f, 1.f) * 16384.0f), 16383);
            midi.push_back({static_cast<std::uint8_t>(0xE0 | channel(c)), static_cast<std::uint8_t>(v & 0x7F),
                            static_cast<std::uint8_t>(v >> 7)});
        }));
    }

    Tolvane::LocalEvents* getEngineEvents() override { return events; }
    picoevents::Event<>* presetLoadedEvent() override { return &presetLoaded; }
    picoevents::Event<>* presetAboutToLoadEvent() override { return &presetAboutToLoad; }
    picoevents::Event<const std::string&>* padLearnedEvent() override { return &padLearned; }
    picoevents::Event<const std::string&>* noteFilterMinNoteLearnedEvent() override { return &minNoteLearned; }
    picoevents::Event<const std::string&>* noteFilterMaxNoteLearnedEvent() override { return &maxNoteLearned; }
    Tolvane::VuMeterProvider* getPluginMeter(bool output) override { return output ? &outputMeter : &inputMeter; }
    Tolvane::VuMeterProvider* findModuleMeter(const std::string& uid) override
    {
        const auto it = modules.find(uid);
        return it != modules.end() ? it->second : nullptr;
    }
    Tolvane::TwoDVisualizerSource* findVisualizerSource(const std::string& uid) override
    {
        const auto it = visualizers.find(uid);
        return it != visualizers.end() ? it->second : nullptr;
    }
    Tolvane::MainTimer* getEngineMainTimer() override { return timer; }
    Tolvane::ISampleDataProviderInterface* findSampleSource(const std::string& name) override
    {
        const auto it = sampleSources.find(name);
        return it != sampleSources.end() ? it->second : nullptr;
    }

    Tolvane::LocalEvents hub{nullptr};
    /** The hub the items see: the fake's own, or a test's plug-in object's. */
    Tolvane::LocalEvents* events = &hub;
    std::map<std::string, Tolvane::TwoDVisualizerSource*> visualizers;
    std::map<std::string, Tolvane::ISampleDataProviderInterface*> sampleSources;
    Tolvane::MainTimer* timer = nullptr;
    picoevents::Event<> presetLoaded, presetAboutToLoad;
    picoevents::Event<const std::string&> padLearned;
    picoevents::Event<const std::string&> minNoteLearned, maxNoteLearned;
    Tolvane::VuMeterProvider inputMeter{2}, outputMeter{2};
    std::map<std::string, Tolvane::VuMeterProvider*> modules;
    std::vector<std::array<std::uint8_t, 3>> midi;
    std::vector<float> bends;
    /** The value a parameter takes when the panel sets it (a test may quantise). */
    std::function<float(std::int32_t, float)> take = [](std::int32_t, float v) { return v; };

private:
    std::vector<picoevents::ScopedCallbackID> ids;
};

/** Records what the root passes on and sets the fake engine's parameters as the plug-in would. */
class ParameterWriter : public Vgui::IControlListener
{
public:
    ParameterWriter(FakeEngineHost& engine, RecordingListener& record) : engine(engine), record(record) {}
    void valueChanged(Vgui::CControl* control) override
    {
        record.valueChanged(control);
        const std::int32_t tag = control->getTag();
        if (tag >= 0 && tag < static_cast<std::int32_t>(engine.values.size()))
            engine.values[static_cast<std::size_t>(tag)] = engine.take(tag, control->getValue());
    }
    void controlBeginEdit(Vgui::CControl* control) override { record.controlBeginEdit(control); }
    void controlEndEdit(Vgui::CControl* control) override { record.controlEndEdit(control); }

private:
    FakeEngineHost& engine;
    RecordingListener& record;
};

/** The panel rig on the fake engine host, its root shown in a headless frame. */
class EngineRig : public Rig
{
protected:
    EngineRig()
    {
        engine.timer = &mainTimer;
        root->forget();
        root = new Tolvane::CustomPluginUI(&writer, &engine, nullptr);
        root->setHeap(ctx);
        root->getStrategy().setEnabled(false);
        Tolvane::Script::pushPanelItem(ctx, root);
        duk_put_global_string(ctx, "window");
        Tolvane::GuiProperties::setScale("", 1.f);
        frame = new Vgui::CFrame(Vgui::CRect(0, 0, 400, 300));
        frame->open();
        root->remember();
        frame->addView(root);
        root->setViewSize(Vgui::CRect(0, 0, 400, 300));
    }
    ~EngineRig() override
    {
        // The items let go of the fake engine's meters before the engine goes.
        frame->removeAll();
        frame->forget();
        root->forget();
        root = nullptr;
    }

    /** A folder of this test's own: test files run in parallel. */
    static std::string folderName()
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        return std::string("engine-items-") + info->test_suite_name() + "-" + info->name();
    }
    /** A fake image file of w x h pixels (read by the fake image factory). */
    std::string image(const std::string& name, int w, int h)
    {
        return folder.write(name, "FAKEIMG " + std::to_string(w) + " " + std::to_string(h));
    }
    /** Feeds every channel of a provider one block at level. */
    static void feed(Tolvane::VuMeterProvider& p, float level)
    {
        std::vector<float> l(64, level), r(64, level);
        const float* buffers[] = {l.data(), r.data()};
        p.process(buffers, 0, 64);
    }

    V3Test::ManualTimer manualTimer;
    Tolvane::MainTimer mainTimer{10};
    FakeEngineHost engine;
    ParameterWriter writer{engine, listener};
    V3Test::FakeImageFactory images;
    V3Test::TempFolder folder{folderName()};
    Vgui::CFrame* frame = nullptr;
};
} // namespace PanelTest

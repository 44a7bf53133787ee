// kernel_smoke: drives the kernel's foundations from the command line and prints what they do:
// JSON states (plain and deflated), a folder's config.json, main-timer calls, hand-off queues
// fed by worker threads, hub events with undo and redo, value texts, VU levels and a tuning
// table read from a ".scl" scale file.

#include "kernel/Configuration.h"
#include "kernel/Executionner.h"
#include "kernel/LocalEvents.h"
#include "kernel/MainThread.h"
#include "kernel/MainTimer.h"
#include "kernel/RunnableQueues.h"
#include "kernel/TuningScale.h"
#include "kernel/ValueTexts.h"
#include "kernel/VuMeterProvider.h"
#include "kernel/NumberText.h"
#include "tools/common/ToolFiles.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using namespace Tolvane;

namespace
{
void usage(FILE* out)
{
    std::fprintf(out,
                 "usage: kernel_smoke [--scale FILE.scl] [--config-dir DIR]\n"
                 "  --scale FILE.scl   tuning scale to load and print (default: 12-tone equal temperament)\n"
                 "  --config-dir DIR   folder for the demo config.json (default: a temporary folder)\n");
}

void section(const char* title) { std::printf("\n== %s ==\n", title); }

bool demoStates(TuningScale& scale)
{
    section("JSON states");
    const std::string plain = scale.getState(false);
    const std::string packed = scale.getState(true);
    std::printf("plain state: %zu bytes, deflated state: %zu bytes (first byte '%c')\n", plain.size(),
                packed.size(), packed.empty() ? '?' : packed[0]);
    std::printf("%.*s%s\n", static_cast<int>(std::min<std::size_t>(plain.size(), 160)), plain.c_str(),
                plain.size() > 160 ? "..." : "");
    TuningScale copy;
    const bool ok = copy.setState(packed) && copy.getState(false) == plain;
    std::printf("deflated state read back: %s\n", ok ? "identical" : "DIFFERENT");
    std::printf("garbage state refused: %s\n", copy.setState(std::string("xgarbage")) ? "NO" : "yes");
    return ok;
}

bool demoConfiguration(const std::string& folder)
{
    section("configuration");
    Configuration* config = Configuration::forFolder(folder);
    if (config == nullptr)
    {
        std::fprintf(stderr, "kernel_smoke: unable to load configuration in %s\n", folder.c_str());
        return false;
    }
    config->setInt("runs", config->getInt("runs", 0) + 1);
    config->setStringProperty("scaling", "1.5");
    config->save();
    std::printf("%s: runs=%d scaling=%s (same object for \"%s/\": %s)\n", config->getPath().c_str(),
                config->getInt("runs", 0), config->getStringProperty("scaling", "").c_str(), folder.c_str(),
                Configuration::forFolder(folder + "/") == config ? "yes" : "no");
    return true;
}

void demoTimerAndQueues()
{
    section("main timer and queues");
    setMainThread();
    MainTimer timer;
    int everyTick = 0, threeTimes = 0;
    auto a = timer.addCall([&](void*&) { ++everyTick; return true; }, 0, "every tick");
    auto b = timer.addCall([&](void*&) { return ++threeTimes < 3; }, 0, "three runs");
    for (int tick = 0; tick < 5; ++tick)
        timer.timerFired();
    std::printf("5 ticks: every-tick call ran %d times, the call that stops itself ran %d times (handle %s)\n",
                everyTick, threeTimes, b.isActive() ? "active" : "empty");

    MainThreadRunnableQueue mainQueue;
    AudioThreadRunnableQueue audioQueue;
    std::atomic<int> delivered{0};
    auto count = [](void* counter, void*) { static_cast<std::atomic<int>*>(counter)->fetch_add(1); };
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w)
        workers.emplace_back([&] {
            for (int i = 0; i < 1000; ++i)
            {
                mainQueue.post(count, &delivered, nullptr);
                audioQueue.post(count, &delivered, nullptr);
            }
        });
    for (auto& t : workers)
        t.join();
    const int fromMain = static_cast<int>(mainQueue.drain());
    const int fromAudio = static_cast<int>(audioQueue.drain());
    std::printf("4 workers x 1000 posts: main queue ran %d, audio queue ran %d (dropped %llu)\n", fromMain, fromAudio,
                static_cast<unsigned long long>(mainQueue.droppedCount() + audioQueue.droppedCount()));
}

void demoEventsAndUndo()
{
    section("events and undo");
    LocalEvents hub(nullptr);
    float lastTempo = 0.0f;
    auto id = hub.tempoChanged.subscribe([&](float bpm) { lastTempo = bpm; });
    hub.tempoChanged.fire(128.0f);
    std::printf("tempo event delivered: %s BPM\n", formatFixed(lastTempo, 1).c_str());

    int value = 0;
    auto& undo = hub.getUndoManager();
    undo.addAction([&] { value = 1; }, [&] { value = 0; });
    value = 1;
    undo.addAction([&] { value = 2; }, [&] { value = 1; });
    value = 2;
    undo.undo();
    const int afterUndo = value;
    undo.redo();
    std::printf("value 2, undo -> %d, redo -> %d\n", afterUndo, value);
}

void demoValueTexts()
{
    section("value texts");
    std::printf("formatOnOff(0.5)=%s formatPan(0.25)=%s formatTime(0.0125)=%s formatFrequency(12345)=%s "
                "formatIntRange(0.5,1,16)=%s\n",
                formatOnOff(0.5f).c_str(), formatPan(0.25f).c_str(), formatTime(0.0125f).c_str(),
                formatFrequency(12345.0f).c_str(), formatIntRange(0.5f, 1.0f, 16.0f).c_str());
}

void demoVuMeter()
{
    section("VU meter");
    VuMeterProvider meter(2);
    meter.addListener();
    std::vector<float> left(512), right(512);
    for (int i = 0; i < 512; ++i)
    {
        left[static_cast<std::size_t>(i)] = 0.5f * std::sin(0.05f * static_cast<float>(i));
        right[static_cast<std::size_t>(i)] = 0.25f * std::sin(0.05f * static_cast<float>(i));
    }
    const float* buffers[2] = {left.data(), right.data()};
    meter.process(buffers, 0, 512);
    float rawL = 0, rawR = 0;
    const float l = meter.getLevel(0, rawL), r = meter.getLevel(1, rawR);
    std::printf("sine peaks 0.5 / 0.25: levels %s / %s\n", formatFixed(l, 3).c_str(), formatFixed(r, 3).c_str());
    meter.removeListener();
}

bool demoTuning(TuningScale& scale, const char* path)
{
    section("tuning");
    if (path != nullptr && !scale.loadScaleFile(path))
    {
        std::fprintf(stderr, "kernel_smoke: cannot read scale file %s\n", path);
        return false;
    }
    std::printf("scale \"%s\" (%zu ratios): %s\n", scale.getName().c_str(), scale.getRatios().size(),
                scale.getDescription().c_str());
    for (int note = 57; note <= 69; ++note)
        std::printf("  note %3d: %s Hz\n", note, formatFixed(scale.noteToFrequency(static_cast<float>(note)), 3).c_str());
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    const char* scalePath = nullptr;
    std::string configFolder;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
        {
            usage(stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--scale") == 0 && i + 1 < argc)
            scalePath = argv[++i];
        else if (std::strcmp(argv[i], "--config-dir") == 0 && i + 1 < argc)
            configFolder = argv[++i];
        else
        {
            std::fprintf(stderr, "kernel_smoke: unknown argument '%s'\n", argv[i]);
            usage(stderr);
            return 2;
        }
    }
    if (configFolder.empty())
        configFolder = (std::filesystem::temp_directory_path() / "v3spera-kernel-smoke").string();
    std::error_code ec;
    std::filesystem::create_directories(configFolder, ec);
    if (ec || !std::filesystem::is_directory(configFolder, ec))
    {
        std::fprintf(stderr, "kernel_smoke: cannot use %s as the configuration folder\n", configFolder.c_str());
        return 1;
    }

    TuningScale scale;
    bool ok = demoTuning(scale, scalePath);
    ok = ok && demoStates(scale);
    ok = ok && demoConfiguration(configFolder);
    demoTimerAndQueues();
    demoEventsAndUndo();
    demoValueTexts();
    demoVuMeter();
    IExecutionner::releaseAll(); // saves config.json and frees the process-wide singletons
    std::printf("\n%s\n", ok ? "kernel smoke run complete" : "kernel smoke run FAILED");
    std::string error;
    if (!ZntTools::finishStandardOutput(error))
    {
        std::fprintf(stderr, "kernel_smoke: %s\n", error.c_str());
        return 1;
    }
    return ok ? 0 : 1;
}

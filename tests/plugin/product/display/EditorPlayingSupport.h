// What the editor window tests that play while the host renders share: the host's audio thread,
// rendering at its own pace on its own thread with MIDI the test hands it, and where the default
// front end puts its keyboard's keys and its output meters.
#pragma once

#include "EditorInputSupport.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>
#include <filesystem>
#include <string>
#include <vector>

namespace V3Test::EditorPlaying
{
// The keyboard, C1 (note 36) to C6, its white keys 21 pixels wide from x = 232; the lower half
// of a white key is at y = 620, the black keys end at y = 598.
constexpr int keysLeft = 232, keysTop = 542, keysWidth = 756, keysHeight = 92;
constexpr int whiteKeyLowY = 620;
/** The lower half of the white key of note (a white note from 36 on). */
constexpr int whiteKeyXOf(int note)
{
    const int octave = (note - 36) / 12, inOctave = (note - 36) % 12;
    constexpr int whites[12] = {0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6};
    return keysLeft + 21 * (octave * 7 + whites[inOctave]) + 10;
}
// The browser's rows and the save prompt: EditorInputSupport.h.

/** The host's audio thread: blocks of `block` frames at `rate`, at the real-time pace or, for
    blocks too short to keep it, as fast as it goes. MIDI that the test queues goes into the
    next block at its first frame. It records the loudest sample since the last restart (which
    it makes itself when asked, so no block is lost to it), when a block last sounded, and any
    sample that was not finite. Its processBlock calls run on this thread only. */
class HostAudio
{
public:
    HostAudio(juce::AudioPluginInstance& p, double sampleRate, int blockSize)
        : plugin(p), rate(sampleRate), block(blockSize), thread([this] { run(); })
    {
    }
    ~HostAudio() { stop(); }
    HostAudio(const HostAudio&) = delete;
    HostAudio& operator=(const HostAudio&) = delete;

    void stop()
    {
        running = false;
        if (thread.joinable())
            thread.join();
    }
    void send(const juce::MidiMessage& m)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        queued.push_back(m);
    }
    /** Clears the loudest sample at the next block; waits (running the loop) until it did. */
    bool restart()
    {
        restartAsked = true;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (restartAsked.load() && std::chrono::steady_clock::now() < end)
            Vst3Host::settle(5);
        return !restartAsked.load();
    }
    /** The loudest sample since the last restart. */
    [[nodiscard]] float loudest() const { return loudestSince.load(); }
    /** Frames rendered so far. */
    [[nodiscard]] long long frames() const { return rendered.load(); }
    [[nodiscard]] int nonFinite() const { return nonFiniteSamples.load(); }

private:
    void run()
    {
        juce::AudioBuffer<float> buffer(2, block);
        const auto start = std::chrono::steady_clock::now();
        std::vector<juce::MidiMessage> taken;
        for (long long n = 0; running; ++n)
        {
            juce::MidiBuffer midi;
            {
                const std::lock_guard<std::mutex> lock(mutex);
                taken.swap(queued);
            }
            for (const auto& m : taken)
                midi.addEvent(m, 0);
            taken.clear();
            buffer.clear();
            plugin.processBlock(buffer, midi);
            float peak = 0.0f;
            int bad = 0;
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < block; ++i)
                {
                    const float x = buffer.getSample(c, i);
                    bad += std::isfinite(x) ? 0 : 1;
                    peak = std::max(peak, std::fabs(x));
                }
            nonFiniteSamples += bad;
            if (restartAsked.load())
            {
                loudestSince = 0.0f;
                restartAsked = false;
            }
            loudestSince = std::max(loudestSince.load(), peak);
            rendered += block;
            std::this_thread::sleep_until(start + std::chrono::microseconds(static_cast<long long>(static_cast<double>(rendered.load()) * 1.0e6 / rate)));
        }
    }

    juce::AudioPluginInstance& plugin;
    const double rate;
    const int block;
    std::mutex mutex;
    std::vector<juce::MidiMessage> queued;
    std::atomic<bool> running{true}, restartAsked{false};
    std::atomic<float> loudestSince{0.0f};
    std::atomic<long long> rendered{0};
    std::atomic<int> nonFiniteSamples{0};
    std::thread thread;
};

/** The editor window with the steps of the browser tests. */
class BrowsingWindow : public EditorWindow
{
protected:
    static void parkPointer()
    {
        xdotool("mousemove 1300 900");
        settle(120);
    }
    /** Clicks a row, takes the pointer off the editor and lets the load show. */
    static void load(int y)
    {
        xdotool("mousemove " + std::to_string(EditorInput::rowX) + " " + std::to_string(y) + " sleep 0.03 click 1 sleep 0.03 mousemove 1300 900");
        settle(300);
        settleUntilIdle();
    }
    [[nodiscard]] std::string state() const
    {
        juce::MemoryBlock m;
        plugin->getStateInformation(m);
        return m.toString().toStdString();
    }
    [[nodiscard]] std::filesystem::path userPresets() const { return std::filesystem::path(userFolder) / "Corvalune" / "V3SPERA" / "presets"; }
};
} // namespace V3Test::EditorPlaying

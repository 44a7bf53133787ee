// The bundle's parameter roads in a real window (registered under xvfb-run, label "display"),
// driven as a musician does: presets chosen in the editor's browser with the mouse (xdotool)
// while a chord plays. The host hears each parameter the load changed, once, and shows its
// value and text; the chord, ended by the load and struck again, sounds in the new preset; the
// editor's knobs follow the host's automation, and its pages a state the host restores, as a
// freshly opened editor shows them.
#include "BundleHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <mutex>
#include <thread>

// Xlib last: its macros ("None", "Bool", ...) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace
{
int xErrors = 0;

/** The X display the editor's window is on (the host's own connection is JUCE's). */
Display* display()
{
    static Display* d = XOpenDisplay(nullptr);
    return d;
}

/** What the host heard of each parameter since the last clear. */
struct Heard final : juce::AudioProcessorParameter::Listener
{
    std::mutex mutex;
    std::map<int, std::vector<float>> values;
    void parameterValueChanged(int index, float v) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        values[index].push_back(v);
    }
    void parameterGestureChanged(int, bool) override {}
    std::map<int, std::vector<float>> take()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return std::exchange(values, {});
    }
};

/** The editor window's X id. */
Window windowOf(juce::Component& editor)
{
    auto* peer = editor.getPeer();
    return peer != nullptr ? static_cast<Window>(reinterpret_cast<std::uintptr_t>(peer->getNativeHandle())) : 0;
}

/** A mouse click at (x, y) of the editor window, as a user's. */
bool click(juce::Component& editor, int x, int y)
{
    const std::string command = "timeout 5 xdotool mousemove --window " + std::to_string(windowOf(editor)) + " "
                                + std::to_string(x) + " " + std::to_string(y) + " click 1";
    return std::system(command.c_str()) == 0;
}

/** The pixels of a rectangle of the editor window, as the X server shows them. */
std::vector<unsigned long> capture(juce::Component& editor, int x, int y, int w, int h)
{
    XSync(display(), False);
    std::vector<unsigned long> pixels;
    XImage* image = XGetImage(display(), windowOf(editor), x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes, ZPixmap);
    if (image == nullptr)
        return pixels;
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i)
            pixels.push_back(XGetPixel(image, i, j));
    XDestroyImage(image);
    return pixels;
}

int differing(const std::vector<unsigned long>& a, const std::vector<unsigned long>& b)
{
    if (a.size() != b.size() || a.empty())
        return -1;
    int n = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        n += a[i] != b[i] ? 1 : 0;
    return n;
}

std::unique_ptr<juce::AudioProcessorEditor> openEditor(juce::AudioPluginInstance& plugin)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor(plugin.createEditor());
    if (editor == nullptr)
        return editor;
    editor->setVisible(true);
    editor->addToDesktop(juce::ComponentPeer::windowHasTitleBar);
    Vst3Host::settle(800); // the view attaches, the front end opens and paints
    return editor;
}

/** The host's audio thread: blocks at the real-time pace, a chord struck at the start and again,
    once, after a block comes out silent (a load ends the held chord; a player strikes it anew).
    Records when a block last sounded. */
struct Audio
{
    explicit Audio(juce::AudioPluginInstance& p) : plugin(p), thread([this] { run(); }) {}
    ~Audio()
    {
        running = false;
        thread.join();
    }
    /** True when a block rendered after `since` sounded (bounded wait of ms). */
    bool soundsAfter(std::chrono::steady_clock::time_point since, int ms)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end)
        {
            if (lastSound.load() > since.time_since_epoch().count())
                return true;
            Vst3Host::settle(20);
        }
        return false;
    }

    void run()
    {
        juce::AudioBuffer<float> block(2, 512);
        const auto start = std::chrono::steady_clock::now();
        bool silent = false, struck = false;
        for (long n = 0; running; ++n)
        {
            juce::MidiBuffer midi;
            const bool strike = n == 0 || (silent && !struck);
            if (strike)
                for (const int key : {48, 60, 64, 67})
                {
                    midi.addEvent(juce::MidiMessage::noteOff(1, key), 0);
                    midi.addEvent(juce::MidiMessage::noteOn(1, key, 0.8f), 0);
                }
            block.clear();
            plugin.processBlock(block, midi);
            const bool sounding = block.getMagnitude(0, 512) > 1.0e-3f;
            if (sounding)
                lastSound = std::chrono::steady_clock::now().time_since_epoch().count();
            silent = !sounding;
            struck = (struck || strike) && !sounding;
            std::this_thread::sleep_until(start + std::chrono::microseconds(static_cast<long>((n + 1) * 512 * 1.0e6 / 44100.0)));
        }
    }

    juce::AudioPluginInstance& plugin;
    std::atomic<bool> running{true};
    std::atomic<std::chrono::steady_clock::rep> lastSound{0};
    std::thread thread;
};

// Where the preset browser lists the shipped presets (rows 22 pixels apart from y = 90) and
// where the pages show their cards (the knobs the host's automation moves).
constexpr int kRowX = 80;
int rowY(int row) { return 90 + 22 * row; }
constexpr int kPagesX = 230, kPagesY = 92, kPagesWidth = 740, kPagesHeight = 440;
constexpr int kEngineParameters = 22;
} // namespace

TEST(BundleHostRoads, PresetLoadsReachTheHostAndTheEditorFollowsItsAutomation)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    ASSERT_NE(display(), nullptr);
    XSetErrorHandler([](Display*, XErrorEvent*) { ++xErrors; return 0; });
    juce::ScopedJuceInitialiser_GUI juceGui;
    juce::String error;
    auto plugin = Vst3Host::loadBundle(juce::File(V3_VST3_BUNDLE), 44100.0, 512, error);
    ASSERT_NE(plugin, nullptr) << error;
    plugin->setPlayConfigDetails(0, 2, 44100.0, 512);
    plugin->prepareToPlay(44100.0, 512);
    const auto& parameters = plugin->getParameters();
    ASSERT_GE(parameters.size(), kEngineParameters);
    Heard heard;
    for (int i = 0; i < kEngineParameters; ++i)
        parameters[i]->addListener(&heard);

    auto editor = openEditor(*plugin);
    ASSERT_NE(editor, nullptr);
    Audio audio(*plugin);
    ASSERT_TRUE(audio.soundsAfter(std::chrono::steady_clock::now(), 2000)) << "the chord never sounded";

    // Presets chosen in the browser: String Split (Master Level at -15.6 dB), then Saw Otaf
    // (-25.0 dB). Each load reaches the host: the master level it shows, with its text, and
    // every parameter the load changed, each heard once.
    const struct
    {
        int row;
        const char* preset;
        const char* masterLevel;
    } loads[] = {{15, "String Split", "-15.6 dB"}, {12, "Saw Otaf", "-25.0 dB"}};
    for (const auto& load : loads)
    {
        SCOPED_TRACE(load.preset);
        heard.take();
        const auto clicked = std::chrono::steady_clock::now();
        ASSERT_TRUE(click(*editor, kRowX, rowY(load.row))) << "xdotool failed";
        for (int wait = 0; wait < 100 && parameters[0]->getCurrentValueAsText() != load.masterLevel; ++wait)
            Vst3Host::settle(20);
        EXPECT_EQ(parameters[0]->getCurrentValueAsText(), load.masterLevel) << "the host still shows the old master level";
        for (int wait = 0; wait < 50 && parameters[6]->getValue() != parameters[0]->getValue(); ++wait)
            Vst3Host::settle(20);
        EXPECT_EQ(parameters[6]->getValue(), parameters[0]->getValue()) << "the host's Volume is not the master level";
        EXPECT_TRUE(audio.soundsAfter(clicked + std::chrono::milliseconds(5), 1000))
            << "the chord, struck again, stayed silent after the load";
        Vst3Host::settle(300);
        const auto changes = heard.take();
        EXPECT_FALSE(changes.empty()) << "the host heard of no parameter the load changed";
        for (const auto& [index, values] : changes)
        {
            EXPECT_EQ(values.size(), 1u) << parameters[index]->getName(64) << " reached the host more than once";
            EXPECT_EQ(values.back(), parameters[index]->getValue()) << parameters[index]->getName(64);
        }
    }

    // The state of Saw Otaf, for the restore below.
    juce::MemoryBlock otaf;
    plugin->getStateInformation(otaf);

    // The host automates Master Level and Layer 1 Pan: the knobs show it as a new editor does.
    parameters[0]->setValueNotifyingHost(0.3f);
    parameters[4]->setValueNotifyingHost(0.0f);
    Vst3Host::settle(600);
    const auto followed = capture(*editor, kPagesX, kPagesY, kPagesWidth, kPagesHeight);
    editor->removeFromDesktop();
    editor.reset();
    Vst3Host::settle(200);
    editor = openEditor(*plugin);
    ASSERT_NE(editor, nullptr);
    const auto fresh = capture(*editor, kPagesX, kPagesY, kPagesWidth, kPagesHeight);
    ASSERT_FALSE(fresh.empty()) << "no pixels from the editor window";
    // Antialiased edges may differ by a pixel here and there; a knob left behind is hundreds.
    EXPECT_LT(differing(followed, fresh), 60) << "the open editor did not follow the host's automation";

    // The host moves them on with the editor open, closes it, and takes them back while it is
    // closed: the editor opened again shows where the host left them.
    parameters[0]->setValueNotifyingHost(0.9f);
    parameters[4]->setValueNotifyingHost(1.0f);
    Vst3Host::settle(400);
    editor->removeFromDesktop();
    editor.reset();
    parameters[0]->setValueNotifyingHost(0.3f);
    parameters[4]->setValueNotifyingHost(0.0f);
    Vst3Host::settle(600); // the playing thread's blocks take the changes in
    editor = openEditor(*plugin);
    ASSERT_NE(editor, nullptr);
    EXPECT_LT(differing(fresh, capture(*editor, kPagesX, kPagesY, kPagesWidth, kPagesHeight)), 60)
        << "the editor opened again showed the values from before it was closed";
    // Volume, the hidden mirror of Master Level, shows it in the host.
    EXPECT_EQ(parameters[6]->getValue(), parameters[0]->getValue());

    // The host loads String Split in the browser, then restores the Saw Otaf state (undo, a
    // project reopened) with the editor open: its pages show the restored sound as a freshly
    // opened editor does.
    ASSERT_TRUE(click(*editor, kRowX, rowY(15))) << "xdotool failed";
    for (int wait = 0; wait < 100 && parameters[0]->getCurrentValueAsText() != "-15.6 dB"; ++wait)
        Vst3Host::settle(20);
    Vst3Host::settle(300);
    plugin->setStateInformation(otaf.getData(), static_cast<int>(otaf.getSize()));
    Vst3Host::settle(600);
    EXPECT_EQ(parameters[0]->getCurrentValueAsText(), "-25.0 dB") << "the host shows the restored master level";
    const auto restored = capture(*editor, kPagesX, kPagesY, kPagesWidth, kPagesHeight);
    editor->removeFromDesktop();
    editor.reset();
    Vst3Host::settle(200);
    editor = openEditor(*plugin);
    ASSERT_NE(editor, nullptr);
    const auto reopened = capture(*editor, kPagesX, kPagesY, kPagesWidth, kPagesHeight);
    EXPECT_LT(differing(restored, reopened), 60) << "the open editor kept showing the sound from before the restore";

    editor->removeFromDesktop();
    editor.reset();
    Vst3Host::settle(100);
}

#include "EditorWindow.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace V3Test
{
namespace
{
// Xlib's entry points, looked up at run time: the test links no X library of its own.
struct X11
{
    using Handler = int (*)(void*, void*);
    void* library = dlopen("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);
    Handler (*setErrorHandler)(Handler) = library ? reinterpret_cast<Handler (*)(Handler)>(dlsym(library, "XSetErrorHandler")) : nullptr;
    void* (*openDisplay)(const char*) = library ? reinterpret_cast<void* (*)(const char*)>(dlsym(library, "XOpenDisplay")) : nullptr;
    int (*closeDisplay)(void*) = library ? reinterpret_cast<int (*)(void*)>(dlsym(library, "XCloseDisplay")) : nullptr;
    unsigned long (*defaultRoot)(void*) = library ? reinterpret_cast<unsigned long (*)(void*)>(dlsym(library, "XDefaultRootWindow")) : nullptr;
    void* (*getImage)(void*, unsigned long, int, int, unsigned, unsigned, unsigned long, int) =
        library ? reinterpret_cast<void* (*)(void*, unsigned long, int, int, unsigned, unsigned, unsigned long, int)>(dlsym(library, "XGetImage")) : nullptr;
    unsigned long (*getPixel)(void*, int, int) = library ? reinterpret_cast<unsigned long (*)(void*, int, int)>(dlsym(library, "XGetPixel")) : nullptr;
    int (*destroyImage)(void*) = library ? reinterpret_cast<int (*)(void*)>(dlsym(library, "XDestroyImage")) : nullptr;
};

X11& x11()
{
    static X11 x;
    return x;
}

std::string testFolder()
{
    const char* base = std::getenv("V3_TEST_TMP");
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::filesystem::path p = std::filesystem::path(base != nullptr ? base : "/tmp") / "editor-window"
                              / (std::string(info->test_suite_name()) + "." + info->name());
    std::filesystem::remove_all(p);
    std::filesystem::create_directories(p);
    return p.string();
}
} // namespace

std::vector<HostParameterEvent> HostParameterLog::events() const
{
    const std::lock_guard<std::mutex> lock(mutex);
    return recorded;
}

void HostParameterLog::clear()
{
    const std::lock_guard<std::mutex> lock(mutex);
    recorded.clear();
}

void HostParameterLog::add(const HostParameterEvent& e)
{
    const std::lock_guard<std::mutex> lock(mutex);
    recorded.push_back(e);
}

void EditorWindow::SetUp()
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    ASSERT_NE(x11().setErrorHandler, nullptr) << dlerror();
    // A bare Xvfb has no window manager; like a host, count X errors instead of exiting on one.
    x11().setErrorHandler([](void*, void*) { return 0; });
    ASSERT_EQ(std::system("xdotool version > /dev/null 2>&1"), 0) << "xdotool is missing: install it (scripts/setup.sh)";

    userFolder = testFolder() + "/user";
    std::filesystem::create_directories(userFolder);
    setenv("XDG_DATA_HOME", userFolder.c_str(), 1);

    juceGui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    juce::String error;
    plugin = Vst3Host::loadBundle(juce::File(V3_VST3_BUNDLE), 44100.0, 512, error);
    ASSERT_NE(plugin, nullptr) << error;
    plugin->setPlayConfigDetails(0, 2, 44100.0, 512);
    plugin->prepareToPlay(44100.0, 512);
    for (auto* parameter : plugin->getParameters())
        parameter->addListener(&log);

    editor = openEditor(*plugin, 0, 0);
    ASSERT_NE(editor, nullptr);
    // The pointer starts off the editor.
    xdotool("mousemove 1200 900");
    settle(100);
    ASSERT_TRUE(editor->isShowing());
    log.clear();
}

void EditorWindow::TearDown()
{
    closeEditor(editor);
    if (plugin != nullptr)
    {
        for (auto* parameter : plugin->getParameters())
            parameter->removeListener(&log);
        plugin->releaseResources();
        plugin.reset();
    }
    juceGui.reset();
}

bool EditorWindow::settleUntil(const std::function<bool()>& done, int limitMs)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(limitMs);
    while (!done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return done();
        settle(20);
    }
    return true;
}

void EditorWindow::settleUntilIdle(int limitMs)
{
    for (int pass = 0; pass < 2; ++pass)
    {
        if (pass > 0)
            settle(120);
        const auto reached = std::make_shared<std::atomic<bool>>(false);
        juce::MessageManager::callAsync([reached] { reached->store(true); });
        settleUntil([&] { return reached->load(); }, limitMs);
    }
    for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
        juce::ComponentPeer::getPeer(i)->performAnyPendingRepaintsNow();
    settle(30);
}

bool EditorWindow::xdotool(const std::string& arguments)
{
    return std::system(("xdotool " + arguments + " > /dev/null 2>&1").c_str()) == 0;
}

void EditorWindow::click(int x, int y, int clicks)
{
    xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y));
    settle(60);
    xdotool("click --repeat " + std::to_string(clicks) + " --delay 80 1");
    settle(250);
}

void EditorWindow::dragVertically(int x, int y, int dy)
{
    xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y));
    settle(60);
    xdotool("mousedown 1");
    settle(60);
    const int step = dy < 0 ? -4 : 4;
    for (int moved = step; std::abs(moved) <= std::abs(dy); moved += step)
    {
        xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y + moved));
        settle(15);
    }
    xdotool("mouseup 1");
    settle(200);
}

void EditorWindow::wheel(int x, int y, int notches)
{
    xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y));
    settle(60);
    xdotool("click --repeat " + std::to_string(std::abs(notches)) + " --delay 40 " + (notches > 0 ? "4" : "5"));
    settle(150);
    settleUntilIdle();
}

void EditorWindow::type(const std::string& text)
{
    // One key per character by its key name: "xdotool type" maps characters through scratch
    // key codes that a client may not have read yet, and then the first keys come out empty.
    static const std::pair<char, const char*> named[] = {{'-', "minus"}, {'.', "period"}, {' ', "space"}, {'_', "underscore"}, {':', "colon"}};
    std::string keys;
    for (const char c : text)
    {
        std::string name(1, c);
        for (const auto& [ch, n] : named)
            if (c == ch)
                name = n;
        keys += " " + name;
    }
    xdotool("key --delay 30" + keys);
    settle(200);
}

void EditorWindow::key(const std::string& name)
{
    xdotool("key " + name);
    settle(250);
}

int EditorWindow::parameterIndex(const juce::String& name) const
{
    const auto& parameters = plugin->getParameters();
    for (int i = 0; i < parameters.size(); ++i)
        if (parameters[i]->getName(256) == name)
            return i;
    return -1;
}

juce::String EditorWindow::parameterText(int index) const
{
    auto* parameter = plugin->getParameters()[index];
    return parameter != nullptr ? parameter->getCurrentValueAsText() : juce::String();
}

std::unique_ptr<juce::AudioProcessorEditor> EditorWindow::openEditor(juce::AudioPluginInstance& instance, int x, int y)
{
    std::unique_ptr<juce::AudioProcessorEditor> window(instance.createEditor());
    if (window == nullptr)
        return window;
    window->setTopLeftPosition(x, y);
    window->setVisible(true);
    window->addToDesktop(0);
    settle(800); // the view attaches, the front end builds and paints
    return window;
}

void EditorWindow::closeEditor(std::unique_ptr<juce::AudioProcessorEditor>& window)
{
    if (window == nullptr)
        return;
    window->removeFromDesktop();
    window.reset();
    settle(100);
}

std::vector<juce::uint32> EditorWindow::capture(int left, int top, int w, int h)
{
    X11& x = x11();
    std::vector<juce::uint32> pixels;
    void* display = x.openDisplay != nullptr ? x.openDisplay(nullptr) : nullptr;
    if (display == nullptr)
        return pixels;
    constexpr unsigned long allPlanes = ~0ul;
    constexpr int zPixmap = 2;
    if (void* image = x.getImage(display, x.defaultRoot(display), left, top, static_cast<unsigned>(w), static_cast<unsigned>(h), allPlanes, zPixmap))
    {
        pixels.reserve(static_cast<std::size_t>(w * h));
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i)
                pixels.push_back(static_cast<juce::uint32>(x.getPixel(image, i, j)));
        x.destroyImage(image);
    }
    x.closeDisplay(display);
    return pixels;
}

int EditorWindow::differing(const std::vector<juce::uint32>& a, const std::vector<juce::uint32>& b, int tolerance)
{
    if (a.empty() || a.size() != b.size())
        return -1;
    int n = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        for (int shift : {16, 8, 0})
            if (std::abs(static_cast<int>((a[i] >> shift) & 0xFF) - static_cast<int>((b[i] >> shift) & 0xFF)) > tolerance)
            {
                ++n;
                break;
            }
    return n;
}

std::string EditorWindow::snapshot(const std::string& name, int left, int top, int w, int h) const
{
    X11& x = x11();
    const std::string path = std::filesystem::path(userFolder).parent_path() / (name + ".png");
    void* display = x.openDisplay != nullptr ? x.openDisplay(nullptr) : nullptr;
    if (display == nullptr)
        return "(no snapshot)";
    constexpr unsigned long allPlanes = ~0ul;
    constexpr int zPixmap = 2;
    void* image = x.getImage(display, x.defaultRoot(display), left, top, static_cast<unsigned>(w), static_cast<unsigned>(h), allPlanes, zPixmap);
    if (image != nullptr)
    {
        juce::Image png(juce::Image::RGB, w, h, false);
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i)
            {
                const auto p = static_cast<juce::uint32>(x.getPixel(image, i, j));
                png.setPixelAt(i, j, juce::Colour(static_cast<juce::uint8>(p >> 16), static_cast<juce::uint8>(p >> 8), static_cast<juce::uint8>(p)));
            }
        x.destroyImage(image);
        juce::File file(path);
        file.deleteFile();
        juce::FileOutputStream out(file);
        juce::PNGImageFormat().writeImageToStream(png, out);
    }
    x.closeDisplay(display);
    return path;
}
} // namespace V3Test

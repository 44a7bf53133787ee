#include "tools/render_panel/RenderPanel.h"

#include "platform/base/AtomicFile.h"
#include "kernel/Executionner.h"
#include "kernel/Json.h"
#include "kernel/JsonObject.h"
#include "platform/gui/CFrame.h"
#include "tools/ioconfig_sim/IoConfigSim.h"
#include "tools/render_panel/EngineSession.h"
#include "platform/gui/FontRegistry.h"
#include "platform/gui/RecordingDrawContext.h"
#include "platform/gui/CTextEdit.h"
#include "platform/gui/juce/JuceGraphicsFactory.h"
#include "platform/os/Alerts.h"
#include "platform/os/MainThreadTimer.h"
#include "ui/toolkit/GuiProperties.h"
#include "kernel/LocalEvents.h"
#include "kernel/PluginDescription.h"
#include "kernel/VstPlugin.h"
#include "ui/toolkit/PanelDescription.h"
#include "ui/toolkit/Panels.h"
#include "ui/toolkit/SkinValues.h"
#include "ui/toolkit/VstEditor.h"
#include "engine/content/FileSystem.h"
#include "engine/script/DukglueContextOwner.h"
#include "ui/panels/CustomPluginUI.h"
#include "ui/panels/CustomScrollingContainer.h"
#include "ui/panels/FrontEnd.h"
#include "ui/panels/CustomCanvas.h"
#include "ui/panels/CustomParameterDisplayer.h"
#include "ui/panels/CustomWaveformDisplayer.h"
#include "ui/panels/CustomMidiInputLed.h"
#include "ui/panels/CustomMidiLearnButton.h"
#include "ui/panels/PanelItems.h"
#include "ui/panels/StandaloneFrontEndHost.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <ostream>

namespace Tolvane
{
namespace
{
constexpr const char* usage = R"(Usage: render-panel (--panel <panel.json> | --content <folder|zip> | --ioconfig <answers.json>) [options]
Renders a panel description, or the front end of a content folder, with a skin offscreen
(no display needed) into a PNG.

Options:
  --panel FILE      The panel description (JSON: "size", "class", "items"). Item types:
                    box, label, scroll, VectorBox, TextVectorBox, BitmapBox, Slider,
                    VectorKnob, MidiKeyboard, VectorKeyboard, EditableText; each with a
                    "class" (its skin class), "position", "size", "value" and "text".
                    A description whose items are all script panel types (Panel,
                    TabbedPanel, ScrollingPanel, Knob, Fader, Button, KickButton, TextBox,
                    DropDown, ParameterDisplayer, Canvas, Waveform, MidiInputLed,
                    MidiLearnButton, or "none") is built by the panel root instead:
                    "class" names the root's skin class, each item's "class" its own; the
                    skin gives sizes, positions, grids and colours.
  --content PATH    Opens the front end on a content folder or ".zip": its "ui" skin
                    (".properties", "2x/" bitmaps, "fonts/*.ttf") and "ui/scripts/*.js",
                    then "main();", against a stand-in engine of 16 parameters p0..p15.
                    With --log, the log holds the parameter sets and evaluated texts.
                    A data folder (one holding "data.zntz", such as the build folder) is
                    opened by the product's own engine instead, at 44.1 kHz, with its editor
                    at the size and UI scale of its description and "config.json" (in the
                    user data folder); its events may also be {"play":{"note":60,
                    "velocity":100,"ms":500,"tail":0,"wav":"out.wav"}} (renders a note,
                    optionally into a WAV file) and {"eval":"text"} (prints "= result").
  --preset NAME     With a data folder: loads that preset of the main pack first.
  --ioconfig FILE   Opens the audio and MIDI configuration panel in an editor frame (default
                    640x480) against a fake host answering from FILE (the host-answer
                    file of ioconfig_sim) and renders it.
  --skin PATH       The skin: a folder or a ".zip" archive of one (default: none).
  --size WxH        The frame size in pixels (default: the description's "size").
  --scale X         The UI scale (default 1); with --prefix, the folder of the scale's bitmaps.
  --prefix P        The bitmap folder prefix, for example "2x/".
  --events FILE     Steps applied before the render: a JSON array of objects such as
                    {"mouse":"down","x":10,"y":20,"buttons":2}, {"mouse":"up",...},
                    {"mouse":"move",...}, {"wheel":-1,"x":..,"y":..}, {"key":65},
                    {"text":"typed"} (the text field with the focus takes it, as typed),
                    {"clock":100} (milliseconds of the main-thread timers),
                    {"midiActivity":true} (with --content: the stand-in engine reports
                    MIDI input activity, or its end with false) and
                    {"shot":"step.png"} (a PNG of the frame at that point). With --frame
                    also {"modal":{"width":W,"height":H,"color":"#RRGGBB"}} (shows a
                    panel modally), {"modal":null} (takes the top one away),
                    {"resize":[W,H]} (asks the editor for a size) and {"idle":true}
                    (the editor's idle call, which applies a pending size).
  --frame           Builds the editor frame (with its constraint layout, the panel
                    centred in it) of a plug-in editor of the frame size.
  --out FILE        The PNG to write (required).
  --log FILE        Also write every drawing call of the final render, one per line
                    (with --content: every parameter set and evaluated script text).
  --script-time S   With --content: the time one script entry (a file, main(), a callback,
                    a timer firing) may run, in seconds (default 5, up to 86400).
  --script-memory M With --content: the script heap's limit in MiB (default 256).
                    A script past either limit is stopped with a "Script Error" naming it
                    and the time it ran, and the render fails.
  -h, --help        Show this help.

Alerts (script errors included) go to standard error. Input files are read up to 256 MiB.
)";

struct UsageError
{
    std::string message;
};

/** Reads a description, events or answers file; no more than JsonText::kMaxFileSize bytes, so
    an endless input (a device, a pipe) ends with an error. */
bool readFile(const std::string& path, std::string& out)
{
    return JsonText::readFile(path, out) == JsonText::FileResult::ok;
}

bool writeText(const std::string& path, const std::string& text)
{
    return writeFileAtomically(path, text);
}

double toNumber(const std::string& flag, const std::string& text)
{
    double v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size() || !(v > 0) || v > 16)
        throw UsageError{flag + " expects a number above 0 and at most 16, got \"" + text + "\""};
    return v;
}

/** Main-thread timers driven by the "clock" steps, which are also their users' clock. */
class StepClock
{
public:
    StepClock()
    {
        previous = Platform::setMainThreadTimerFactory([this](std::function<void()> fire) {
            auto timer = std::make_unique<Timer>(*this, std::move(fire));
            return std::unique_ptr<Platform::MainThreadTimer>(std::move(timer));
        });
    }
    ~StepClock() { Platform::setMainThreadTimerFactory(previous); }

    void advance(long ms)
    {
        const long end = now + ms;
        for (;;)
        {
            Timer* next = nullptr;
            for (Timer* t : timers)
                if (t->running && t->due <= end && (next == nullptr || t->due < next->due))
                    next = t;
            if (next == nullptr)
                break;
            now = next->due;
            next->due += next->period;
            auto fire = next->fire; // the callback may destroy the timer
            fire();
        }
        now = end;
    }

private:
    class Timer : public Platform::MainThreadTimer
    {
    public:
        Timer(StepClock& c, std::function<void()> f) : clock(c), fire(std::move(f)) { clock.timers.push_back(this); }
        ~Timer() override { std::erase(clock.timers, this); }
        void start(unsigned ms) override { period = std::max(1u, ms); due = clock.now + period; running = true; }
        void stop() override { running = false; }
        bool isRunning() const override { return running; }
        unsigned getPeriodMs() const override { return period; }
        /** The steps' time: calls that wait for an interval see it pass with the clock steps. */
        TimePoint now() const override { return TimePoint(std::chrono::milliseconds(clock.now)); }
        StepClock& clock;
        std::function<void()> fire;
        long period = 0;
        long due = 0;
        bool running = false;
    };
    std::vector<Timer*> timers;
    long now = 0;
    Platform::MainThreadTimerFactory previous;
};

/** A plug-in object without host or internal plug-in: what the editor shell needs to open. */
struct ToolPlugin : VstPlugin
{
    explicit ToolPlugin(PluginDescription* d) : VstPlugin(nullptr, new LocalEvents(this), d, nullptr, nullptr) {}
};

/** The editor steps of the events file; false (with a message) on a malformed one. */
bool applyEditorStep(const picojson::value& step, int index, VstEditor& editor, std::ostream& err)
{
    auto* frame = editor.getFrame();
    if (const picojson::value* modal = Json::find(step, "modal"))
    {
        if (modal->is<picojson::null>())
        {
            frame->setModalView(nullptr);
            return true;
        }
        const double w = Json::getNumber(*modal, "width", 0), h = Json::getNumber(*modal, "height", 0);
        if (!modal->is<picojson::object>() || !(w >= 1 && w <= 8192 && h >= 1 && h <= 8192))
        {
            err << "render-panel: event " << index << ": a modal panel needs a width and a height of 1 to 8192\n";
            return false;
        }
        auto panel = Vgui::owned(new AbstractPanel(Vgui::CRect(0, 0, w, h)));
        panel->setBackgroundColor(SkinValues::parseColor(Json::getString(*modal, "color", "#FFFFFF"), nullptr));
        frame->setModalView(panel.get());
        return true;
    }
    if (const picojson::value* size = Json::find(step, "resize"))
    {
        const auto* a = size->is<picojson::array>() ? &size->get<picojson::array>() : nullptr;
        if (a == nullptr || a->size() != 2 || !(*a)[0].is<std::int64_t>() || !(*a)[1].is<std::int64_t>()
            || (*a)[0].get<std::int64_t>() < 1 || (*a)[0].get<std::int64_t>() > 8192 || (*a)[1].get<std::int64_t>() < 1
            || (*a)[1].get<std::int64_t>() > 8192)
        {
            err << "render-panel: event " << index << ": resize expects [width, height] of 1 to 8192\n";
            return false;
        }
        frame->setViewSize(Vgui::CRect(0, 0, static_cast<double>((*a)[0].get<std::int64_t>()), static_cast<double>((*a)[1].get<std::int64_t>())));
        return true;
    }
    editor.idle();
    return true;
}

/** Steps that only some modes know ("play", "eval" of the engine): 1 done, 0 failed (with
    why), -1 not such a step. */
using ExtraStep = std::function<int(const picojson::value& step, std::string& why)>;

bool applyEvents(const std::string& path, Vgui::CFrame& frame, StepClock& clock, std::ostream& err, VstEditor* editor,
                 LocalEvents* engineEvents = nullptr, const ExtraStep& extraStep = {})
{
    std::string text;
    if (!readFile(path, text))
    {
        err << "render-panel: cannot read the events file \"" << path << "\"\n";
        return false;
    }
    picojson::value root;
    if (const std::string why = JsonText::parse(text, root); !why.empty() || !root.is<picojson::array>())
    {
        err << "render-panel: the events file must be a JSON array" << (why.empty() ? "" : ": " + why) << "\n";
        return false;
    }
    int index = 0;
    for (const auto& step : root.get<picojson::array>())
    {
        ++index;
        if (!step.is<picojson::object>())
        {
            err << "render-panel: event " << index << " is not an object\n";
            return false;
        }
        if (extraStep)
        {
            std::string why;
            const int done = extraStep(step, why);
            if (done == 0)
            {
                err << "render-panel: event " << index << ": " << why << "\n";
                return false;
            }
            if (done == 1)
            {
                frame.idle();
                continue;
            }
        }
        const Vgui::CPoint where(Json::getNumber(step, "x", 0), Json::getNumber(step, "y", 0));
        const auto buttons = static_cast<std::int32_t>(Json::getInt(step, "buttons", Vgui::kLButton));
        if (const std::string mouse = Json::getString(step, "mouse", ""); !mouse.empty())
        {
            if (mouse == "down")
                frame.platformOnMouseDown(where, buttons);
            else if (mouse == "up")
                frame.platformOnMouseUp(where, buttons);
            else if (mouse == "move")
                frame.platformOnMouseMoved(where, buttons);
            else
            {
                err << "render-panel: event " << index << ": unknown mouse action \"" << mouse << "\"\n";
                return false;
            }
        }
        else if (Json::find(step, "wheel") != nullptr)
            frame.platformOnMouseWheel(where, static_cast<float>(Json::getNumber(step, "wheel", 0)), buttons & ~Vgui::kLButton);
        else if (const picojson::value* typed = Json::find(step, "text"))
        {
            // What a user types into the text field that has the focus (an item's editor).
            auto* field = dynamic_cast<Vgui::CTextEdit*>(frame.getFocusView());
            if (field == nullptr || !typed->is<std::string>())
            {
                err << "render-panel: event " << index << ": text steps need a text and a text field with the focus\n";
                return false;
            }
            field->setText(typed->get<std::string>());
            field->platformTextDidChange();
        }
        else if (Json::find(step, "key") != nullptr)
            frame.platformOnKeyDown(static_cast<std::int32_t>(Json::getInt(step, "key", 0)), static_cast<std::int32_t>(Json::getInt(step, "modifiers", 0)));
        else if (const picojson::value* activity = Json::find(step, "midiActivity"))
        {
            if (engineEvents == nullptr || !activity->is<bool>())
            {
                err << "render-panel: event " << index << ": midiActivity steps need --content and true or false\n";
                return false;
            }
            engineEvents->midiActivity.fire(activity->get<bool>());
        }
        else if (Json::find(step, "clock") != nullptr)
        {
            const auto ms = Json::getInt(step, "clock", 0);
            if (ms < 0 || ms > 3600000)
            {
                err << "render-panel: event " << index << ": clock steps are 0 to 3600000 ms\n";
                return false;
            }
            clock.advance(static_cast<long>(ms));
        }
        else if (Json::find(step, "modal") != nullptr || Json::find(step, "resize") != nullptr || Json::find(step, "idle") != nullptr)
        {
            if (editor == nullptr)
            {
                err << "render-panel: event " << index << ": modal, resize and idle steps need --frame\n";
                return false;
            }
            if (!applyEditorStep(step, index, *editor, err))
                return false;
        }
        else if (const std::string shot = Json::getString(step, "shot", ""); !shot.empty())
        {
            auto image = frame.renderToImage();
            if (!image || !Vgui::writePng(*image, shot))
            {
                err << "render-panel: cannot write \"" << shot << "\"\n";
                return false;
            }
        }
        else
        {
            err << "render-panel: event " << index << " has no known action\n";
            return false;
        }
        frame.idle();
    }
    return true;
}
/** The script panel item types the tool enters into the panel type registry. */
const std::vector<std::pair<std::string, PanelItemFactory::Creator>>& panelCreators()
{
    static const std::vector<std::pair<std::string, PanelItemFactory::Creator>> creators = {
        {"Panel", [] { return new CustomContainer(); }},
        {"TabbedPanel", [] { return new CustomTabContainer(); }},
        {"ScrollingPanel", [] { return new CustomScrollingContainer(); }},
        {"Knob", [] { return new CustomKnob("", -1); }},
        {"Fader", [] { return new CustomFader("", -1); }},
        {"Button", [] { return new CustomButton("", -1); }},
        {"KickButton", [] { return new CustomKickButton("", -1); }},
        {"TextBox", [] { return new CustomEditableVectorBox("", -1); }},
        {"DropDown", [] { return new CustomDropDownMenu("", -1); }},
        {"ParameterDisplayer", [] { return new CustomParameterDisplayer("", -1); }},
        {"Canvas", [] { return new CustomCanvas("", -1); }},
        {"Waveform", [] { return new Znt::CustomWaveformDisplayer(""); }},
        {"MidiInputLed", [] { return new Znt::CustomMidiInputLed(""); }},
        {"MidiLearnButton", [] { return new Znt::CustomMidiLearnButton(""); }},
    };
    return creators;
}

/** True when every item of the description is a script panel type (or "none"). */
bool isScriptPanel(const std::string& text, picojson::value& json)
{
    if (!JsonText::parse(text, json).empty() || !json.is<picojson::object>())
        return false;
    const picojson::value* items = Json::find(json, "items");
    if (items == nullptr || !items->is<picojson::array>() || items->get<picojson::array>().empty())
        return false;
    for (const auto& item : items->get<picojson::array>())
    {
        const std::string type = Json::getString(item, "type", "");
        const auto& c = panelCreators();
        if (type != "none" && std::none_of(c.begin(), c.end(), [&](const auto& e) { return e.first == type; }))
            return false;
    }
    return true;
}

/** Edits of a tool panel go nowhere. */
struct QuietListener : Vgui::IControlListener
{
    void valueChanged(Vgui::CControl*) override {}
};

bool writeImage(Vgui::CFrame& frame, const std::string& path, std::ostream& err)
{
    auto image = frame.renderToImage();
    if (!image || !Vgui::writePng(*image, path))
    {
        err << "render-panel: cannot write \"" << path << "\"\n";
        return false;
    }
    return true;
}

/** --panel through the panel root; the exit status. */
int renderScriptPanel(const picojson::value& json, int width, int height, const std::string& eventsPath,
                      const std::string& outPath, const std::string& logPath, StepClock& clock, std::ostream& err)
{
    for (const auto& [type, creator] : panelCreators())
        PanelItemFactory::instance()->add(type, creator);
    QuietListener listener;
    auto root = Vgui::owned(new CustomPluginUI(&listener, nullptr, nullptr));
    root->initFromJson({}, json);
    if (width == 0)
    {
        width = static_cast<int>(root->getWidth());
        height = static_cast<int>(root->getHeight());
    }
    if (width < 1 || height < 1 || width > 8192 || height > 8192)
    {
        err << "render-panel: the frame size " << width << "x" << height << " is outside 1 to 8192 (give the root's "
            << "class a \"size\", or --size)\n";
        return 1;
    }
    auto frame = Vgui::owned(new Vgui::CFrame(Vgui::CRect(0, 0, width, height)));
    frame->open();
    root->remember(); // the frame takes one reference
    frame->addView(root.get());
    int status = 0;
    if (!eventsPath.empty() && !applyEvents(eventsPath, *frame, clock, err, nullptr))
        status = 1;
    else if (!writeImage(*frame, outPath, err))
        status = 1;
    else if (!logPath.empty())
    {
        Vgui::RecordingDrawContext recording;
        frame->drawAll(&recording);
        std::string log;
        for (const auto& line : recording.getCalls())
            log += line + "\n";
        if (!writeText(logPath, log))
        {
            err << "render-panel: cannot write \"" << logPath << "\"\n";
            status = 1;
        }
    }
    frame->removeAll();
    return status;
}

/** --content on a data folder: the product's engine with its editor; the exit status. */
int renderEngineContent(const std::string& folder, const std::string& preset, const std::string& eventsPath,
                        const std::string& outPath, StepClock& clock, std::ostream& out, std::ostream& err)
{
    EngineSession session(folder);
    std::string why;
    if (!session.isStarted(why) || (!preset.empty() && !session.loadPreset(preset, why)))
    {
        err << "render-panel: " << folder << ": " << why << "\n";
        return 1;
    }
    Vgui::CFrame* frame = session.openEditor();
    if (frame == nullptr)
    {
        err << "render-panel: the engine's editor could not be opened\n";
        return 1;
    }
    const ExtraStep engineSteps = [&](const picojson::value& step, std::string& reason) { return session.applyStep(step, out, reason); };
    int status = 0;
    if (!eventsPath.empty() && !applyEvents(eventsPath, *frame, clock, err, nullptr, nullptr, engineSteps))
        status = 1;
    else if (!writeImage(*frame, outPath, err))
        status = 1;
    session.closeEditor();
    return status;
}

/** Alerts of the run, on the error stream: "<title>: <message>". */
class StreamAlerts final : public Platform::AlertBackend
{
public:
    explicit StreamAlerts(std::ostream& stream) : err(stream) {}
    int show(const Platform::AlertRequest& request) override
    {
        err << request.title << ": " << request.message << "\n";
        return Platform::kAlertDefaultButton;
    }

private:
    std::ostream& err;
};

/** The script limits of the run, in force until the run ends. */
class ScriptLimitsScope
{
public:
    explicit ScriptLimitsScope(const Znt::ScriptLimits& limits) { Znt::DukglueContextOwner::setDefaultLimits(limits); }
    ~ScriptLimitsScope() { Znt::DukglueContextOwner::setDefaultLimits(previous); }
    ScriptLimitsScope(const ScriptLimitsScope&) = delete;
    ScriptLimitsScope& operator=(const ScriptLimitsScope&) = delete;

private:
    Znt::ScriptLimits previous = Znt::DukglueContextOwner::getDefaultLimits();
};

/** --content: the front end of a content folder; the exit status. */
int renderContent(const std::string& contentPath, int width, int height, const std::string& eventsPath,
                  const std::string& outPath, const std::string& logPath, StepClock& clock, std::ostream& err)
{
    std::unique_ptr<Znt::FileSystem> content(Znt::FileSystem::openPath(contentPath));
    if (content == nullptr)
    {
        err << "render-panel: the content \"" << contentPath << "\" is neither a folder nor a readable archive\n";
        return 1;
    }
    const int stoppedBefore = Znt::DukglueContextOwner::getNumStoppedScripts();
    auto host = std::make_unique<Znt::StandaloneFrontEndHost>();
    for (int i = 0; i < 16; ++i)
        host->addParameter("p" + std::to_string(i), 0.f);
    // The content is an expansion: its skin is merged and its ui scripts run.
    host->addExpansion(std::move(content));
    auto frame = Vgui::owned(new Vgui::CFrame(Vgui::CRect(0, 0, std::max(width, 1), std::max(height, 1))));
    frame->open();
    auto* editor = new Znt::FrontEndEditor(host.get());
    frame->addView(editor);
    Znt::ZntFrontEndPluginUI* frontEnd = editor->getFrontEnd();
    int status = 0;
    if (frontEnd == nullptr || frontEnd->getNbViews() == 0)
    {
        err << "render-panel: the content's scripts built no panel (is there a ui/scripts/*.js with main()?)\n";
        status = 1;
    }
    else
    {
        if (width == 0)
            frame->setSize(std::min(8192.0, frontEnd->getWidth()), std::min(8192.0, frontEnd->getHeight()));
        if (!eventsPath.empty() && !applyEvents(eventsPath, *frame, clock, err, nullptr, host->getEngineEvents()))
            status = 1;
        else if (!writeImage(*frame, outPath, err))
            status = 1;
    }
    frame->removeView(editor, true); // closes the front end: "whenClosed", then the items go
    if (status == 0 && Znt::DukglueContextOwner::getNumStoppedScripts() != stoppedBefore)
    {
        err << "render-panel: a script of the content was stopped at its limits (see --script-time and "
               "--script-memory)\n";
        status = 1;
    }
    if (status == 0 && !logPath.empty())
    {
        std::string log;
        for (const auto& line : host->getLog())
            log += line + "\n";
        if (!writeText(logPath, log))
        {
            err << "render-panel: cannot write \"" << logPath << "\"\n";
            status = 1;
        }
    }
    frame = {};
    host.reset();
    return status;
}
/** The configuration panel, opened by the popup button against a fake host, rendered. */
int renderIoConfig(const std::string& answers, int width, int height, const std::string& outPath, std::ostream& err)
{
    static_cast<void>(GuiProperties::instance()); // loads the skin folder
    Znt::IoConfigSimulation simulation;
    if (const std::string e = simulation.loadAnswers(answers); !e.empty())
    {
        err << "render-panel: " << answers << ": " << e << "\n";
        return 1;
    }
    simulation.openFrame(width, height);
    if (const std::string e = simulation.run({"open"}); !e.empty())
    {
        err << "render-panel: " << answers << ": " << e << "\n";
        return 1;
    }
    auto image = simulation.getFrame()->renderToImage();
    if (!image || !Vgui::writePng(*image, outPath))
    {
        err << "render-panel: cannot write \"" << outPath << "\"\n";
        return 1;
    }
    return 0;
}
} // namespace

int runRenderPanel(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    std::string panelPath, contentPath, ioconfigPath, skinPath, eventsPath, outPath, logPath, prefix, preset;
    double scale = 1;
    int width = 0, height = 0;
    bool frameMode = false;
    Znt::ScriptLimits scriptLimits;
    try
    {
        for (std::size_t i = 0; i < args.size(); ++i)
        {
            const std::string& a = args[i];
            const auto value = [&]() -> const std::string& {
                if (i + 1 >= args.size())
                    throw UsageError{a + " expects a value"};
                return args[++i];
            };
            if (a == "-h" || a == "--help")
            {
                out << usage;
                return 0;
            }
            if (a == "--frame")
                frameMode = true;
            else if (a == "--panel")
                panelPath = value();
            else if (a == "--content")
                contentPath = value();
            else if (a == "--ioconfig")
                ioconfigPath = value();
            else if (a == "--skin")
                skinPath = value();
            else if (a == "--events")
                eventsPath = value();
            else if (a == "--out")
                outPath = value();
            else if (a == "--log")
                logPath = value();
            else if (a == "--prefix")
                prefix = value();
            else if (a == "--preset")
                preset = value();
            else if (a == "--scale")
                scale = toNumber(a, value());
            else if (a == "--script-time")
            {
                const std::string& t = value();
                double seconds = 0;
                const auto r = std::from_chars(t.data(), t.data() + t.size(), seconds);
                if (r.ec != std::errc() || r.ptr != t.data() + t.size() || !(seconds >= 0.001 && seconds <= 86400.0))
                    throw UsageError{"--script-time expects seconds from 0.001 to 86400, got \"" + t + "\""};
                scriptLimits.time = std::chrono::milliseconds(static_cast<long long>(seconds * 1000.0 + 0.5));
            }
            else if (a == "--script-memory")
            {
                const std::string& t = value();
                long mib = 0;
                const auto r = std::from_chars(t.data(), t.data() + t.size(), mib);
                if (r.ec != std::errc() || r.ptr != t.data() + t.size() || mib < 1 || mib > 65536)
                    throw UsageError{"--script-memory expects MiB from 1 to 65536, got \"" + t + "\""};
                scriptLimits.heapBytes = static_cast<std::size_t>(mib) << 20;
            }
            else if (a == "--size")
            {
                const std::string& s = value();
                const auto x = s.find('x');
                if (x == std::string::npos)
                    throw UsageError{"--size expects WxH, got \"" + s + "\""};
                const auto parseSide = [&](std::string_view t) {
                    int v = 0;
                    const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
                    if (r.ec != std::errc() || r.ptr != t.data() + t.size() || v < 1 || v > 8192)
                        throw UsageError{"--size expects WxH with sides 1 to 8192, got \"" + s + "\""};
                    return v;
                };
                width = parseSide(std::string_view(s).substr(0, x));
                height = parseSide(std::string_view(s).substr(x + 1));
            }
            else
                throw UsageError{"unknown option \"" + a + "\""};
        }
        if (panelPath.empty() && contentPath.empty() && ioconfigPath.empty())
            throw UsageError{"--panel is required (or --content or --ioconfig)"};
        if (!panelPath.empty() + !contentPath.empty() + !ioconfigPath.empty() > 1)
            throw UsageError{"give only one of --panel, --content and --ioconfig"};
        if (!contentPath.empty() && frameMode)
            throw UsageError{"--frame goes with --panel only"};
        if (outPath.empty())
            throw UsageError{"--out is required"};
        const bool engineMode = !contentPath.empty() && EngineSession::isDataFolder(contentPath);
        if (!preset.empty() && !engineMode)
            throw UsageError{"--preset goes with --content on a data folder"};
        if (engineMode && (width != 0 || scale != 1 || !prefix.empty() || !logPath.empty()))
            throw UsageError{"on a data folder the engine sizes and scales its editor (its description and config.json): "
                             "--size, --scale, --prefix and --log go with the other modes"};
    }
    catch (const UsageError& e)
    {
        err << "render-panel: " << e.message << "\nRun \"render-panel --help\" for the options.\n";
        return 2;
    }

    try
    {
        juce::ScopedJuceInitialiser_GUI juceGui;
        Vgui::JuceGraphicsFactory graphics;
        StepClock clock;

        GuiProperties::setScale(prefix, static_cast<float>(scale));
        if (!skinPath.empty())
        {
            const std::string folder = resolveSkinFolder(skinPath);
            if (folder.empty())
            {
                err << "render-panel: the skin \"" << skinPath << "\" is neither a folder nor a readable .zip archive\n";
                return 1;
            }
            GuiProperties::setSkinFolder(folder);
        }
        struct Teardown
        {
            ~Teardown() { IExecutionner::releaseAll(); }
        } teardown;
        StreamAlerts alerts(err);
        Platform::ScopedAlertBackend scopedAlerts(alerts);
        ScriptLimitsScope limitsScope(scriptLimits);

        if (!ioconfigPath.empty())
            return renderIoConfig(ioconfigPath, width != 0 ? width : 640, height != 0 ? height : 480, outPath, err);
        if (!contentPath.empty() && EngineSession::isDataFolder(contentPath))
            return renderEngineContent(contentPath, preset, eventsPath, outPath, clock, out, err);
        if (!contentPath.empty())
            return renderContent(contentPath, width, height, eventsPath, outPath, logPath, clock, err);

        std::string text;
        if (!readFile(panelPath, text))
        {
            err << "render-panel: cannot read the panel description \"" << panelPath << "\"\n";
            return 1;
        }
        picojson::value panelJson;
        if (!frameMode && isScriptPanel(text, panelJson))
        {
            static_cast<void>(GuiProperties::instance()); // loads the skin folder
            return renderScriptPanel(panelJson, width, height, eventsPath, outPath, logPath, clock, err);
        }
        PanelDescription description;
        std::string error;
        if (!PanelDescription::parse(text, static_cast<float>(scale), description, error))
        {
            err << "render-panel: " << panelPath << ": " << error << "\n";
            return 1;
        }
        static_cast<void>(GuiProperties::instance()); // loads the skin folder
        if (width == 0)
        {
            width = static_cast<int>(description.size.x);
            height = static_cast<int>(description.size.y);
        }
        if (width < 1 || height < 1 || width > 8192 || height > 8192)
        {
            err << "render-panel: the frame size " << width << "x" << height << " is outside 1 to 8192\n";
            return 1;
        }

        const Vgui::CColor background = GuiProperties::templatedColor(
            description.className.empty() ? std::string("Panel") : description.className, "backgroundColor", Vgui::kTransparentCColor);
        Vgui::SharedPointer<Vgui::CFrame> frame;
        std::unique_ptr<JsonPluginDescription> pluginDescription;
        std::unique_ptr<ToolPlugin> plugin;
        std::unique_ptr<VstEditor> editor;
        int window = 0; // stands for the host's window
        if (frameMode)
        {
            // The editor of a plug-in whose description has the frame size; the panel sits
            // centred in the frame through a constraint, so it follows resizes.
            pluginDescription = std::make_unique<JsonPluginDescription>("{\"editorWidth\":" + std::to_string(width)
                                                                        + ",\"editorHeight\":" + std::to_string(height) + "}");
            plugin = std::make_unique<ToolPlugin>(pluginDescription.get());
            editor = std::make_unique<VstEditor>(plugin.get());
            if (!editor->open(&window))
            {
                err << "render-panel: the editor frame could not be opened\n";
                return 1;
            }
            frame = Vgui::SharedPointer<Vgui::CFrame>(editor->getFrame());
            frame->setBackgroundColor(background);
            auto* panelView = new Vgui::CViewContainer(Vgui::CRect(0, 0, description.size.x, description.size.y));
            panelView->setBackgroundColor(background);
            for (const auto& item : description.items)
                panelView->addView(buildPanelItem(item));
            editor->getFrame()->addView(panelView);
            editor->getFrame()->getStrategy().addConstraint(panelView, editor->getFrame(), Center, 0);
            editor->getFrame()->getStrategy().layout(editor->getFrame());
        }
        else
        {
            frame = Vgui::owned(new Vgui::CFrame(Vgui::CRect(0, 0, width, height)));
            frame->open();
            frame->setBackgroundColor(background);
            for (const auto& item : description.items)
                frame->addView(buildPanelItem(item));
        }

        if (!eventsPath.empty() && !applyEvents(eventsPath, *frame, clock, err, editor.get()))
            return 1;

        auto image = frame->renderToImage();
        if (!image || !Vgui::writePng(*image, outPath))
        {
            err << "render-panel: cannot write \"" << outPath << "\"\n";
            return 1;
        }
        if (!logPath.empty())
        {
            Vgui::RecordingDrawContext recording;
            frame->drawAll(&recording);
            std::string log;
            for (const auto& line : recording.getCalls())
                log += line + "\n";
            if (!writeText(logPath, log))
            {
                err << "render-panel: cannot write \"" << logPath << "\"\n";
                return 1;
            }
        }
        if (editor)
        {
            frame = {};
            editor->close();
        }
        else
            frame->removeAll();
        return 0;
    }
    catch (const std::exception& e)
    {
        err << "render-panel: " << e.what() << "\n";
        return 1;
    }
}
} // namespace Tolvane

#include "tools/ioconfig_sim/IoConfigSim.h"

#include "kernel/JsonObject.h"
#include "kernel/LocalEvents.h"
#include "kernel/PluginDescription.h"
#include "kernel/VstPlugin.h"
#include "platform/gui/COptionMenu.h"
#include "platform/gui/CTextEdit.h"
#include "ui/ioconfig/IoAudioBufferSizeSlider.h"
#include "ui/ioconfig/IoAudioDevicesList.h"
#include "ui/ioconfig/IoAudioSampleRateSelector.h"
#include "ui/ioconfig/IoConfigPanel.h"
#include "ui/ioconfig/IoConfigQuery.h"
#include "ui/ioconfig/IoMidiInDevicesList.h"
#include "ui/ioconfig/IoPopupButton.h"
#include "ui/ioconfig/IoTempoEditor.h"
#include "ui/toolkit/VstEditor.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>

namespace Znt
{
namespace
{
namespace Q = IoConfigQuery;

constexpr const char* usage =
    "Usage: ioconfig_sim <answers.json> <scenario.txt>\n"
    "Opens the audio and MIDI configuration panel against a fake host and runs a scenario,\n"
    "printing every query the panel makes ('query znt1' ...) and every 'znt5' text.\n"
    "\n"
    "answers.json: an object with \"isZntHost\" (an integer, default 1) and, per selector\n"
    "\"znt1\", \"znt3\", \"znt4\": a text the host answers with 'ZNT!', or an object\n"
    "{\"result\": <integer or \"ZNT!\">, \"text\": <text or null>}; a missing selector is not\n"
    "answered.\n"
    "\n"
    "scenario.txt: one step a line ('#' starts a comment):\n"
    "  open                 left click on the popup button (opens the panel)\n"
    "  close                release of the panel's close button\n"
    "  reset                \"Reset Audio Engine\" from the button's menu\n"
    "  midi <entry>         pick an entry of the MIDI input menu (-1 dismisses)\n"
    "  rate <entry>         pick an entry of the sample-rate menu\n"
    "  device <entry> [sub] pick an entry of the device menu (sub: in that entry's submenu)\n"
    "  buffer <value>       drag the buffer-size slider to a value 0..1 and let go\n"
    "  tempo <text>         type a tempo and press Return\n";

struct HostAnswer
{
    VstIntPtr result = 0;
    std::string text;
    bool nullText = false;
};

/** The fake host of one run; the callback reaches it through current. */
struct SimHost
{
    VstIntPtr isZntHost = 1;
    std::map<std::uint32_t, HostAnswer> answers;
    std::ostream* out = nullptr;
    static inline SimHost* current = nullptr;

    static std::string name(std::uint32_t selector)
    {
        std::string s(4, ' ');
        for (int i = 0; i < 4; ++i)
        {
            const char c = static_cast<char>((selector >> (24 - 8 * i)) & 0xFF);
            s[static_cast<std::size_t>(i)] = c >= 32 && c < 127 ? c : '?';
        }
        return s;
    }

    static VstIntPtr callback(AEffect*, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float)
    {
        SimHost* h = current;
        if (h == nullptr)
            return 0;
        std::ostream null(nullptr);
        std::ostream& log = h->out != nullptr ? *h->out : null;
        if (opcode == audioMasterCanDo)
            return ptr != nullptr && std::strcmp(static_cast<const char*>(ptr), "isZntHost") == 0 ? h->isZntHost : 0;
        if (opcode != audioMasterVendorSpecific || static_cast<std::uint32_t>(index) != Q::query)
            return 0;
        const auto selector = static_cast<std::uint32_t>(value);
        if (selector == Q::applyConfiguration)
        {
            log << "send znt5\n" << static_cast<const char*>(ptr) << "\n";
            return 0;
        }
        log << "query " << name(selector) << "\n";
        const auto it = h->answers.find(selector);
        if (it == h->answers.end())
            return 0;
        *static_cast<const char**>(ptr) = it->second.nullText ? nullptr : it->second.text.c_str();
        return it->second.result;
    }
};

struct SimPlugin : Tolvane::VstPlugin
{
    explicit SimPlugin(Tolvane::PluginDescription* d) : VstPlugin(&SimHost::callback, new Tolvane::LocalEvents(this), d, nullptr, nullptr) {}
};

/** Reads the host-answer file into host; an error message, empty on success. */
std::string readAnswers(const std::string& path, SimHost& host)
{
    std::string text;
    if (Tolvane::JsonText::readFile(path, text) != Tolvane::JsonText::FileResult::ok)
        return "cannot read the file";
    picojson::value v;
    if (std::string e = Tolvane::JsonText::parse(text, v); !e.empty())
        return e;
    if (!v.is<picojson::object>())
        return "the answers are not a JSON object";
    for (const auto& [key, value] : v.get<picojson::object>())
    {
        if (key == "isZntHost")
        {
            if (!value.is<std::int64_t>())
                return "\"isZntHost\" is not an integer";
            host.isZntHost = static_cast<VstIntPtr>(value.get<std::int64_t>());
            continue;
        }
        const std::map<std::string, std::uint32_t> selectors{{"znt1", Q::midiInputs}, {"znt3", Q::audioDevices}, {"znt4", Q::configuration}};
        const auto s = selectors.find(key);
        if (s == selectors.end())
            return "unknown member \"" + key + "\"";
        HostAnswer a;
        a.result = static_cast<VstIntPtr>(Q::answered);
        if (value.is<std::string>())
            a.text = value.get<std::string>();
        else if (value.is<picojson::object>())
        {
            const picojson::value* r = Q::member(value, "result");
            const picojson::value* t = Q::member(value, "text");
            if (r != nullptr && r->is<std::int64_t>())
                a.result = static_cast<VstIntPtr>(r->get<std::int64_t>());
            else if (r != nullptr && !(r->is<std::string>() && r->get<std::string>() == "ZNT!"))
                return "\"" + key + "\".result is neither an integer nor \"ZNT!\"";
            if (t == nullptr || t->is<picojson::null>())
                a.nullText = true;
            else if (t->is<std::string>())
                a.text = t->get<std::string>();
            else
                return "\"" + key + "\".text is not a text";
        }
        else
            return "\"" + key + "\" is neither a text nor an object";
        host.answers[s->second] = a;
    }
    return {};
}

std::optional<int> toInt(const std::string& s)
{
    int v = 0;
    const auto [end, e] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (e != std::errc() || end != s.data() + s.size())
        return std::nullopt;
    return v;
}

std::optional<float> toFloat(const std::string& s)
{
    float v = 0;
    const auto [end, e] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (e != std::errc() || end != s.data() + s.size())
        return std::nullopt;
    return v;
}

} // namespace

struct IoConfigSimulation::Impl
{
    Impl() : description("{}") { SimHost::current = &host; }
    void openFrame(int width, int height)
    {
        plugin = std::make_unique<SimPlugin>(&description);
        frame = new Tolvane::VstEditor::VstEditorFrame(Vgui::CRect(0, 0, width, height), plugin.get());
        frame->open();
        if (plugin->canHostDo("isZntHost") != 0)
        {
            button = new IoPopupButton(plugin.get());
            frame->addView(button);
        }
    }
    ~Impl()
    {
        if (frame != nullptr)
        {
            frame->close();
            frame->forget();
        }
        plugin.reset();
        SimHost::current = nullptr;
    }

    /** Runs one step; an error message, empty on success. */
    std::string run(const std::vector<std::string>& words)
    {
        const std::string& step = words[0];
        const std::size_t n = words.size();
        if (step == "open" && n == 1)
        {
            if (button == nullptr)
                return "the host does not answer \"isZntHost\": there is no button";
            Vgui::CPoint p = button->getViewSize().getTopLeft();
            button->onMouseDown(p, Vgui::kLButton);
            button->onMouseUp(p, Vgui::kLButton);
            return {};
        }
        if (step == "reset" && n == 1)
        {
            if (button == nullptr)
                return "the host does not answer \"isZntHost\": there is no button";
            menus.queue({0});
            Vgui::CPoint p = button->getViewSize().getTopLeft();
            button->onMouseDown(p, Vgui::kRButton);
            return {};
        }
        auto* panel = dynamic_cast<IoConfigPanel*>(frame->getModalView());
        if (panel == nullptr)
            return "no panel is open";
        if (step == "close" && n == 1)
        {
            auto* close = find<IoConfigPanel::CloseButton>(panel);
            Vgui::CPoint p = close->getViewSize().getTopLeft();
            close->onMouseDown(p, Vgui::kLButton);
            close->onMouseUp(p, Vgui::kLButton);
            return {};
        }
        if ((step == "midi" || step == "rate" || step == "device") && (n == 2 || (n == 3 && step == "device")))
        {
            const std::optional<int> entry = toInt(words[1]);
            const std::optional<int> sub = n == 3 ? toInt(words[2]) : std::optional<int>(-1);
            if (!entry || !sub)
                return "'" + step + "' needs an entry number";
            Vgui::CView* view = step == "midi" ? static_cast<Vgui::CView*>(find<IoMidiInDevicesList>(panel))
                                : step == "rate" ? static_cast<Vgui::CView*>(find<IoAudioSampleRateSelector>(panel))
                                                 : static_cast<Vgui::CView*>(find<IoAudioDevicesList>(panel));
            if (view == nullptr)
                return "the panel has no widgets (the host gave no configuration)";
            // With a submenu, the entry names the submenu and sub the index inside it.
            menus.queue(*sub >= 0 ? Vgui::ScriptedPlatformMenus::Answer{*sub, *entry} : Vgui::ScriptedPlatformMenus::Answer{*entry, -1});
            Vgui::CPoint p = view->getViewSize().getTopLeft();
            view->onMouseDown(p, Vgui::kLButton);
            return {};
        }
        if (step == "buffer" && n == 2)
        {
            const std::optional<float> v = toFloat(words[1]);
            if (!v || !(*v >= 0.f && *v <= 1.f))
                return "'buffer' needs a value from 0 to 1";
            auto* slider = find<ioAudioBufferSizeSlider>(panel);
            if (slider == nullptr)
                return "the panel has no widgets (the host gave no configuration)";
            slider->beginEdit();
            slider->notifyValue(*v);
            slider->endEdit();
            return {};
        }
        if (step == "tempo" && n >= 1)
        {
            auto* tempo = find<ioTempoEditor>(panel);
            if (tempo == nullptr)
                return "the panel has no widgets (the host gave no configuration)";
            std::string text;
            for (std::size_t i = 1; i < n; ++i)
                text += (i > 1 ? " " : "") + words[i];
            Vgui::CPoint p = tempo->getViewSize().getTopLeft();
            tempo->onMouseDown(p, Vgui::kLButton);
            if (!field.replace(text) || !field.pressReturn())
                return "the tempo field did not open";
            return {};
        }
        return "unknown step or wrong arguments: '" + step + "'";
    }

    template <class T>
    static T* find(IoConfigPanel* panel)
    {
        for (std::size_t i = 0; i < panel->getNbViews(); ++i)
            if (auto* t = dynamic_cast<T*>(panel->getView(i)))
                return t;
        return nullptr;
    }

    SimHost host;
    Tolvane::JsonPluginDescription description;
    std::unique_ptr<SimPlugin> plugin;
    Tolvane::VstEditor::VstEditorFrame* frame = nullptr;
    IoPopupButton* button = nullptr;
    Vgui::ScriptedPlatformMenus menus;
    Vgui::ScriptedTextField field;
};
IoConfigSimulation::IoConfigSimulation() : impl(std::make_unique<Impl>()) {}
IoConfigSimulation::~IoConfigSimulation() = default;
std::string IoConfigSimulation::loadAnswers(const std::string& path) { return readAnswers(path, impl->host); }
void IoConfigSimulation::setLog(std::ostream* out) { impl->host.out = out; }
void IoConfigSimulation::openFrame(int width, int height) { impl->openFrame(width, height); }
std::string IoConfigSimulation::run(const std::vector<std::string>& words)
{
    if (impl->frame == nullptr)
        return "no frame is open";
    return impl->run(words);
}
Vgui::CFrame* IoConfigSimulation::getFrame() const { return impl->frame; }

int runIoConfigSim(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h"))
    {
        out << usage;
        return 0;
    }
    if (args.size() != 2)
    {
        err << usage;
        return 2;
    }
    IoConfigSimulation simulation;
    simulation.setLog(&out);
    if (const std::string e = simulation.loadAnswers(args[0]); !e.empty())
    {
        err << "ioconfig_sim: " << args[0] << ": " << e << "\n";
        return 1;
    }
    std::string scenario;
    if (Tolvane::JsonText::readFile(args[1], scenario) != Tolvane::JsonText::FileResult::ok)
    {
        err << "ioconfig_sim: " << args[1] << ": cannot read the file\n";
        return 1;
    }
    // Every step is checked before any runs: a malformed scenario prints nothing.
    std::vector<std::pair<int, std::vector<std::string>>> steps;
    std::istringstream lines(scenario);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number)
    {
        if (const auto hash = line.find('#'); hash != std::string::npos)
            line.erase(hash);
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;)
            w.push_back(word);
        if (w.empty())
            continue;
        static const char* const known[] = {"open", "close", "reset", "midi", "rate", "device", "buffer", "tempo"};
        if (std::none_of(std::begin(known), std::end(known), [&](const char* k) { return w[0] == k; }))
        {
            err << "ioconfig_sim: " << args[1] << ":" << number << ": unknown step '" << w[0] << "'\n";
            return 1;
        }
        steps.emplace_back(number, std::move(w));
    }
    simulation.openFrame(800, 600);
    for (const auto& [number, words] : steps)
    {
        std::string text;
        for (const auto& w : words)
            text += (text.empty() ? "" : " ") + w;
        out << "> " << text << "\n";
        if (const std::string e = simulation.run(words); !e.empty())
        {
            out.flush();
            err << "ioconfig_sim: " << args[1] << ":" << number << ": " << e << "\n";
            return 1;
        }
    }
    out.flush();
    if (!out)
    {
        err << "ioconfig_sim: cannot write the output\n";
        return 1;
    }
    return 0;
}
} // namespace Znt

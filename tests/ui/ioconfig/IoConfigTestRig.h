#pragma once

// A fake host for the configuration panel: answers canDo "isZntHost" and the private query
// 'ZNT?' from scripted texts and results, and records every query and every 'znt5' text. The
// rig opens the panel in a headless editor frame and pops menus from a script.

#include "kernel/JsonObject.h"
#include "kernel/LocalEvents.h"
#include "kernel/PluginDescription.h"
#include "kernel/VstPlugin.h"
#include "platform/gui/COptionMenu.h"
#include "platform/gui/CTextEdit.h"
#include "tests/support/SingletonReset.h"
#include "ui/ioconfig/IoConfigPanel.h"
#include "ui/ioconfig/IoConfigQuery.h"
#include "ui/ioconfig/IoPopupButton.h"
#include "ui/toolkit/GuiProperties.h"
#include "ui/toolkit/VstEditor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace IoConfigTest
{
namespace Q = Znt::IoConfigQuery;

struct Answer
{
    VstIntPtr result = static_cast<VstIntPtr>(Q::answered);
    std::string text;
    bool nullText = false; ///< answer 'ZNT!' but leave the text pointer null
};

struct FakeIoHost
{
    VstIntPtr isZntHost = 1;
    std::map<std::uint32_t, Answer> answers; ///< per selector; a missing one gets 0
    std::vector<std::uint32_t> queries;      ///< every selector asked, in order
    std::vector<std::string> applied;        ///< every 'znt5' text, verbatim
    std::vector<std::int32_t> wrongIndex;    ///< vendor calls with another index or opt
    static inline FakeIoHost* current = nullptr;

    void answer(std::uint32_t selector, std::string text, VstIntPtr result = static_cast<VstIntPtr>(Q::answered))
    {
        answers[selector] = Answer{result, std::move(text), false};
    }

    static VstIntPtr callback(AEffect*, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
    {
        if (current == nullptr)
            return 0;
        FakeIoHost& h = *current;
        if (opcode == audioMasterCanDo)
            return ptr != nullptr && std::strcmp(static_cast<const char*>(ptr), "isZntHost") == 0 ? h.isZntHost : 0;
        if (opcode != audioMasterVendorSpecific)
            return 0;
        if (static_cast<std::uint32_t>(index) != Q::query || opt != 0.0f)
        {
            h.wrongIndex.push_back(index);
            return 0;
        }
        const auto selector = static_cast<std::uint32_t>(value);
        h.queries.push_back(selector);
        if (selector == Q::applyConfiguration)
        {
            h.applied.emplace_back(static_cast<const char*>(ptr));
            return 0;
        }
        const auto it = h.answers.find(selector);
        if (it == h.answers.end())
            return 0;
        *static_cast<const char**>(ptr) = it->second.nullText ? nullptr : it->second.text.c_str();
        return it->second.result;
    }
};

struct IoPlugin : Tolvane::VstPlugin
{
    explicit IoPlugin(Tolvane::PluginDescription* d) : VstPlugin(&FakeIoHost::callback, new Tolvane::LocalEvents(this), d, nullptr, nullptr) {}
};

/** A scripted menu that also keeps what the last menu showed. */
struct RecordingMenus : Vgui::ScriptedPlatformMenus
{
    struct Entry
    {
        std::string title;
        bool enabled;
        bool checked;
        bool submenu;
    };
    std::vector<Entry> shown;
    void popup(Vgui::COptionMenu& menu, Vgui::CFrame* frame, const Vgui::CPoint& where, Done done) override
    {
        shown.clear();
        for (int i = 0; i < menu.getNbEntries(); ++i)
        {
            const Vgui::CMenuItem* e = menu.getEntry(i);
            shown.push_back({e->getTitle(), e->isEnabled(), e->isChecked(), e->getSubmenu() != nullptr});
        }
        ScriptedPlatformMenus::popup(menu, frame, where, std::move(done));
    }
};

inline constexpr std::int32_t left = Vgui::kLButton;
inline constexpr std::int32_t right = Vgui::kRButton;

class Rig : public ::testing::Test
{
public:
    Rig() : description("{}")
    {
        FakeIoHost::current = &host;
        plugin = std::make_unique<IoPlugin>(&description);
        frame = new Tolvane::VstEditor::VstEditorFrame(Vgui::CRect(0, 0, 400, 300), plugin.get());
        frame->open();
    }
    ~Rig() override
    {
        frame->close();
        frame->forget();
        plugin.reset();
        FakeIoHost::current = nullptr;
    }

    /** Merges skin lines into the store (before the first view of a class is built). */
    static void skin(const std::string& text)
    {
        Tolvane::PropertiesLoader l;
        l.loadText(text);
        Tolvane::GuiProperties::instance()->merge(l);
    }

    /** The popup button, added to the frame at the skin's place. */
    Znt::IoPopupButton* addButton()
    {
        auto* b = new Znt::IoPopupButton(plugin.get());
        frame->addView(b);
        return b;
    }

    /** A left click on a new popup button; the panel it opened, or null. */
    Znt::IoConfigPanel* openPanel()
    {
        Znt::IoPopupButton* b = addButton();
        const Vgui::CPoint at = b->getViewSize().getTopLeft();
        frame->platformOnMouseDown(at, left);
        frame->platformOnMouseUp(at, left);
        return dynamic_cast<Znt::IoConfigPanel*>(frame->getModalView());
    }

    /** The panel's one child of type T, or null. */
    template <class T>
    static T* find(Znt::IoConfigPanel* panel)
    {
        if (panel == nullptr)
            return nullptr;
        for (std::size_t i = 0; i < panel->getNbViews(); ++i)
            if (auto* t = dynamic_cast<T*>(panel->getView(i)))
                return t;
        return nullptr;
    }

    /** A left click on a view (its own coordinates as the toolkit passes them). */
    static Vgui::CMouseEventResult click(Vgui::CView* view, std::int32_t buttons = left)
    {
        Vgui::CPoint p = view->getViewSize().getTopLeft();
        return view->onMouseDown(p, buttons);
    }

    /** The value of member key in a 'znt5' text. */
    static picojson::value sentMember(const std::string& text, const std::string& key)
    {
        picojson::value v;
        EXPECT_TRUE(Tolvane::JsonText::parse(text, v).empty()) << text;
        const picojson::value* m = Q::member(v, key);
        return m != nullptr ? *m : picojson::value();
    }

    std::size_t count(std::uint32_t selector) const
    {
        return static_cast<std::size_t>(std::count(host.queries.begin(), host.queries.end(), selector));
    }

    V3Test::SingletonReset singletons;
    FakeIoHost host;
    Tolvane::JsonPluginDescription description;
    std::unique_ptr<IoPlugin> plugin;
    Tolvane::VstEditor::VstEditorFrame* frame;
    RecordingMenus menus;
};
} // namespace IoConfigTest

#pragma once

#include "engine/script/ScriptBinding.h"
#include "tests/support/SingletonReset.h"
#include "ui/panels/CustomPluginUI.h"
#include "ui/panels/PanelScript.h"

#include <duktape.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace PanelTest
{
/** A plug-in of n parameters whose values a test sets. */
class FakeHost : public Tolvane::IPanelHost
{
public:
    explicit FakeHost(std::int32_t n = 16) : values(static_cast<std::size_t>(n), 0.f) {}
    float getParameter(std::int32_t index) override { return values.at(static_cast<std::size_t>(index)); }
    std::int32_t getNumParameters() override { return static_cast<std::int32_t>(values.size()); }
    std::vector<float> values;
};

/** Records what the root passes on. */
class RecordingListener : public Vgui::IControlListener
{
public:
    void valueChanged(Vgui::CControl* control) override { changes.emplace_back(control->getTag(), control->getValue()); }
    void controlBeginEdit(Vgui::CControl* control) override { begins.push_back(control->getTag()); }
    void controlEndEdit(Vgui::CControl* control) override { ends.push_back(control->getTag()); }
    std::vector<std::pair<std::int32_t, float>> changes;
    std::vector<std::int32_t> begins, ends;
};

/** A heap with every panel and engine item type, a root as "window", and skin text. */
class Rig : public ::testing::Test
{
protected:
    Rig()
    {
        ctx = duk_create_heap_default();
        Tolvane::Script::registerUserInterfaceTypes(ctx);
        root = new Tolvane::CustomPluginUI(&listener, &host, nullptr);
        root->setHeap(ctx);
        root->getStrategy().setEnabled(false); // as the front end does: scripts place items
        Tolvane::Script::pushPanelItem(ctx, root);
        duk_put_global_string(ctx, "window");
    }
    ~Rig() override
    {
        if (root != nullptr)
            root->forget();
        Znt::ScriptBinding::destroyHeap(ctx);
    }

    /** Evaluates text: its result as a string, or the thrown error as "Name: message". */
    std::string run(const std::string& text)
    {
        if (duk_peval_string(ctx, text.c_str()) != 0)
        {
            std::string error = duk_safe_to_string(ctx, -1);
            duk_pop(ctx);
            return error;
        }
        std::string result = duk_safe_to_string(ctx, -1);
        duk_pop(ctx);
        return result;
    }
    /** Merges ".properties" text into the skin store. */
    static void skin(const std::string& text)
    {
        Tolvane::PropertiesLoader loader;
        loader.loadText(text);
        Tolvane::GuiProperties::instance()->merge(loader);
    }
    /** The native item of a global script variable. */
    template <typename T = Tolvane::CustomPanelItem>
    T* native(const char* name)
    {
        duk_get_global_string(ctx, name);
        duk_get_prop_string(ctx, -1, Znt::ScriptBinding::kObjPtrKey);
        auto* item = static_cast<Tolvane::CustomPanelItem*>(duk_get_pointer(ctx, -1));
        duk_pop_2(ctx);
        return dynamic_cast<T*>(item);
    }

    V3Test::SingletonReset singletons;
    FakeHost host;
    RecordingListener listener;
    duk_context* ctx = nullptr;
    Tolvane::CustomPluginUI* root = nullptr;
};
} // namespace PanelTest

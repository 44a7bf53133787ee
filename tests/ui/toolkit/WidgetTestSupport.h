#pragma once

#include "ui/toolkit/GuiProperties.h"
#include "ui/toolkit/PropertiesLoader.h"

#include <algorithm>
#include <string>
#include <vector>

namespace V3Test
{
/** Merges skin text ("Class.key=value" lines) into the store. */
inline void mergeSkin(const std::string& text)
{
    Tolvane::PropertiesLoader l;
    l.loadText(text);
    Tolvane::GuiProperties::instance()->merge(l);
}

/** The recorded calls that start with prefix. */
inline std::vector<std::string> callsStartingWith(const std::vector<std::string>& calls, const std::string& prefix)
{
    std::vector<std::string> out;
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(out), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
    return out;
}

/** Counts a control's listener calls. */
struct CountingListener : Vgui::IControlListener
{
    void valueChanged(Vgui::CControl* c) override { values.push_back(c->getValue()); }
    void controlBeginEdit(Vgui::CControl*) override { ++begins; }
    void controlEndEdit(Vgui::CControl*) override { ++ends; }
    std::vector<float> values;
    int begins = 0;
    int ends = 0;
};
} // namespace V3Test

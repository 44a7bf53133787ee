#include "ui/panels/CustomStereoVisualizer.h"

namespace Znt
{
CustomStereoVisualizer::CustomStereoVisualizer(const char* className)
{
    setClassName(className != nullptr ? className : "");
    markLoose();
}

Vgui::CView* CustomStereoVisualizer::init(const picojson::value& json, const std::string& name,
                                          const std::string& className, Tolvane::CustomPluginUI* owner)
{
    setClassName(className);
    const Vgui::CRect r = getRect();
    setViewSize(r, true);
    setMouseableArea(r);
    setPersistenceAmount(getFloat("persistenceAmount", 0.f));
    setPointColor(getColor("foregroundColor", Vgui::kTransparentCColor));
    CustomZntItemWithStateWatch::init(json, name, className, owner);
    if (EngineItemHost* host = getEngineHost())
        setTimer(host->getEngineMainTimer());
    return this;
}

bool CustomStereoVisualizer::attached(Vgui::CView* parent)
{
    const bool result = CustomZntItemWithStateWatch::attached(parent);
    connectByName(providerName);
    return result;
}

bool CustomStereoVisualizer::removed(Vgui::CView* parent)
{
    setNotifier(nullptr, true);
    return CustomZntItemWithStateWatch::removed(parent);
}

void CustomStereoVisualizer::connectByName(const std::string& name)
{
    if (!isAttached())
    {
        providerName = name;
        return;
    }
    EngineItemHost* host = getEngineHost();
    Tolvane::TwoDVisualizerSource* source = host != nullptr && !name.empty() ? host->findVisualizerSource(name) : nullptr;
    Tolvane::MainTimer* t = host != nullptr ? host->getEngineMainTimer() : nullptr;
    if (source == nullptr || t == nullptr)
        return;
    setTimer(t);
    setNotifier(source, true);
    source->addClient(*t, this);
    providerName = name;
}

std::string CustomStereoVisualizer::getProviderName() const { return getNotifier() != nullptr ? providerName : std::string(); }

void CustomStereoVisualizer::onPresetLoaded()
{
    if (!providerName.empty())
        connectByName(providerName);
}
} // namespace Znt

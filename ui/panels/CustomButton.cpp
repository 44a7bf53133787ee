#include "ui/panels/CustomButton.h"

namespace Tolvane
{
namespace ButtonRadio
{
std::int32_t valueToFrame(float x, std::int32_t index, std::int32_t size) noexcept
{
    const float low = static_cast<float>(index) / static_cast<float>(size);
    const float high = static_cast<float>(index + 1) / static_cast<float>(size);
    if (low <= x && x < high)
        return 1;
    return x == 1.f && high == 1.f ? 1 : 0;
}

float frameToValue(std::int32_t f, std::int32_t index, std::int32_t size) noexcept
{
    float v = 0.f;
    if (index == 0)
        v = 0.f;
    else if (index == size - 1)
        v = 1.f;
    else
        v = (static_cast<float>(index) / static_cast<float>(size) + static_cast<float>(index + 1) / static_cast<float>(size)) * 0.5f;
    return f == 1 ? v : 1.f - v;
}

Vgui::CViewContainer* findGroupContainer(Vgui::CView* view, std::int32_t depth) noexcept
{
    for (std::int32_t i = 0; i < depth && view->getParentView() != nullptr; ++i)
        view = view->getParentView();
    return dynamic_cast<Vgui::CViewContainer*>(view->getParentView());
}

std::vector<Vgui::CView*> collectCandidates(Vgui::CViewContainer* container, std::int32_t depth)
{
    std::vector<Vgui::CView*> views;
    for (Vgui::CView* child : container->getChildren())
    {
        views.push_back(child);
        if (depth <= 0)
            continue;
        if (auto* inner = dynamic_cast<Vgui::CViewContainer*>(child))
            views.insert(views.end(), inner->getChildren().begin(), inner->getChildren().end());
    }
    return views;
}
} // namespace ButtonRadio

CustomButton::CustomButton(const char* className, std::int32_t tag)
    : GenericCustomButton(GuiProperties::templatedInt(CustomClassName, "numFrames", 1))
{
    setClassName(className != nullptr ? className : "");
    parameterTag = tag;
    baseParameter = tag; // "vstParameter" reads the constructor's tag before init
    markLoose();
}

CustomKickButton::CustomKickButton(const char* className, std::int32_t tag) : GenericCustomButton(2)
{
    setClassName(className != nullptr ? className : "");
    parameterTag = tag;
    baseParameter = tag;
    markLoose();
}
} // namespace Tolvane

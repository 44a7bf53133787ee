#pragma once

#include "kernel/PicoEvents.h"
#include "ui/panels/CustomContainer.h"
#include "ui/panels/CustomZntItem.h"

#include <cstdint>
#include <string>

namespace Znt
{
/** "Pad": a panel that lights while the left button holds it. It takes every mouse event (its
    children get none), shows its "activeBackground" bitmap over its default background while
    pressed, calls "whenSet" on the press and "whenUnset" on the release, and "whenPadLearned"
    when the engine reports its "internalPad" name as learned. It plays nothing itself: the
    script decides. Main thread only. */
class CustomPad : public CustomZntItem<Tolvane::CustomContainer>, public picoevents::ScopedCallbacksHolder
{
public:
    /** new Pad(className). */
    explicit CustomPad(const char* className);

    /** The panel's steps (children from the description), then the pad-learned subscription. */
    Vgui::CView* init(const picojson::value& json, const std::string& name, const std::string& className,
                      Tolvane::CustomPluginUI* owner) override;

    /** "selected" while pressed, else the panel's variant. */
    [[nodiscard]] Tolvane::SkinVariant::Variant getItemVariant() const override;
    Vgui::CMouseEventResult onMouseDown(Vgui::CPoint& where, const Vgui::CButtonState& buttons) override;
    Vgui::CMouseEventResult onMouseMoved(Vgui::CPoint& where, const Vgui::CButtonState& buttons) override;
    Vgui::CMouseEventResult onMouseUp(Vgui::CPoint& where, const Vgui::CButtonState& buttons) override;
    /** The panel's background, then the active bitmap at the active opacity. */
    void drawBackgroundRect(Vgui::CDrawContext* context, const Vgui::CRect& rect) override;

    /** "whenPadLearned" when name is this pad's internal name, byte for byte. */
    void onPadLearned(const std::string& name);

    /** "note": stored as a signed byte (the low 8 bits of what a script sets). */
    void setNote(std::int32_t n) noexcept { note = static_cast<std::int8_t>(static_cast<std::uint8_t>(n & 0xFF)); }
    [[nodiscard]] std::int32_t getNote() const noexcept { return note; }
    /** "activeBackground": a bitmap key under the pad's class. */
    void setActiveBackground(const std::string& key);
    [[nodiscard]] const std::string& getActiveBackground() const noexcept { return activeBackground; }
    [[nodiscard]] bool isPressed() const noexcept { return pressed; }
    [[nodiscard]] float getActiveAlpha() const noexcept { return activeAlpha; }

    bool useAlphaVelocity = true; // stored for the script only
    std::string internalPad;

private:
    std::int8_t note = -1;
    bool pressed = false;
    float activeAlpha = 0.f;
    Vgui::CBitmap* activeBitmap = nullptr; // cached by the skin store
    std::string activeBackground;
};
} // namespace Znt

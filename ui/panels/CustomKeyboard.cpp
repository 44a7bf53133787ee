#include "ui/panels/CustomKeyboard.h"

#include "ui/panels/CustomDrawnMidiKey.h"
#include "ui/panels/CustomMidiKey.h"

namespace Znt
{
CustomKeyboard::CustomKeyboard(const char* className)
{
    setClassName(className != nullptr ? className : "");
    markLoose();
}

Vgui::CView* CustomKeyboard::init(const picojson::value& json, const std::string& name,
                                  const std::string& className, Tolvane::CustomPluginUI* owner)
{
    CustomPanelItem::init(json, name, className, owner);
    // Keys only for the MIDI notes 0..127: the skin's range is cut to them.
    const std::int64_t first = getInt("firstNote", 21);
    const std::int64_t end = first + std::max(getInt("numKeys", 88), 0);
    const std::int64_t from = std::max<std::int64_t>(first, 0);
    keyCount = static_cast<std::int32_t>(std::clamp<std::int64_t>(std::min<std::int64_t>(end, 128) - from, 0, maxKeys));
    firstKey = static_cast<std::int32_t>(std::min<std::int64_t>(from, 127));
    const float scale = Tolvane::GuiProperties::getScale();
    blackKeysOffset = Tolvane::GuiProperties::toPixels(static_cast<float>(getInt("blackKeysOffset", 0)) * scale);
    whiteKeysSpacing = Tolvane::GuiProperties::toPixels(static_cast<float>(getInt("whiteKeysSpacing", 0)) * scale);
    const Vgui::CPoint position = getPoint("position", {0, 0});
    Vgui::CRect r = getViewSize();
    r.moveTo(position.x, position.y);
    Vgui::CViewContainer::setViewSize(r, false);
    setMouseableArea(r);
    if (EngineItemHost* host = getEngineHost())
        setEventsHub(host->getEngineEvents());
    return this;
}

std::string CustomKeyboard::findPadByNote(std::int32_t note) const
{
    EngineItemHost* host = getEngineHost();
    return host != nullptr ? host->findPadByNote(note) : std::string();
}

void CustomKeyboard::showNote(std::int32_t note, std::int32_t velocity)
{
    setKeyPressed(note, velocity != 0);
    if (notifyNotes)
        callHandler(velocity != 0 ? "whenNoteOn" : "whenNoteOff", note);
}

bool CustomKeyboard::holdsNote(std::int32_t note) const
{
    Vgui::CControl* key = getKey(note);
    if (const auto* drawn = dynamic_cast<const CustomDrawnMidiKey*>(key))
        return drawn->isLatched();
    if (const auto* bitmap = dynamic_cast<const CustomMidiKey*>(key))
        return bitmap->isLatched() || !bitmap->getRadioGroup().empty();
    return false;
}

Vgui::CControl* CustomKeyboard::createKey(std::int32_t note, const char* suffix)
{
    // Skin values may reach past the MIDI range: such keys are not made, so no note above
    // 127 can be played.
    if (note < 0 || note > 127)
        return nullptr;
    const std::string keyClass = getClassName() + suffix;
    // Bitmap keys when the key's class gives a bitmap that loads; drawn keys otherwise, so a
    // skin without key bitmaps (or with a broken one) still shows a playable keyboard.
    if (Tolvane::GuiProperties::templatedBitmap(keyClass, "backgroundBitmap", nullptr) != nullptr)
        return new CustomMidiKey(keyClass, note, getOwner());
    return new CustomDrawnMidiKey(*this, keyClass, note, getOwner());
}

Vgui::CControl* CustomKeyboard::createWhiteKey(std::int32_t note) { return createKey(note, ".whiteKey"); }
Vgui::CControl* CustomKeyboard::createBlackKey(std::int32_t note) { return createKey(note, ".blackKey"); }
} // namespace Znt

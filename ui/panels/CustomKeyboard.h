#pragma once

#include "ui/panels/CustomZntItem.h"
#include "ui/panels/MidiKeyboard.h"

#include <string>

namespace Znt
{
/** "Keyboard": the on-screen piano of a panel. Its keys play editor MIDI into the engine;
    "findPadByNote" asks the engine which pad plays a note; with "notifyNotes" set, showNote
    calls "whenNoteOn"/"whenNoteOff". Skin under its class: "firstNote" (21), "numKeys" (88),
    "blackKeysOffset" and "whiteKeysSpacing" (0, times the UI scale), "position". Keys exist
    only for the notes 0..127.

    The keys are items of the classes <class>.whiteKey and <class>.blackKey. A key class whose
    "backgroundBitmap" loads makes bitmap keys (CustomMidiKey: filmstrip, "numFrames",
    "position", "mouseableAreaInset", radio groups); any other makes drawn keys
    (CustomDrawnMidiKey: the class's "size" and its vector-box colours). Main thread only. */
class CustomKeyboard
    : public CustomZntItem<Tolvane::CustomPanelItemControl<MidiKeyboard<&Tolvane::CustomClassName>>>
{
public:
    using Named::getClassName;
    using Tolvane::CustomPanelItem::getView;
    using Vgui::CViewContainer::getView;

    /** new Keyboard(className). */
    explicit CustomKeyboard(const char* className);

    Vgui::CView* init(const picojson::value& json, const std::string& name, const std::string& className,
                      Tolvane::CustomPluginUI* owner) override;

    /** The name of the pad that plays note, "" when none does or without an engine. */
    [[nodiscard]] std::string findPadByNote(std::int32_t note) const;
    /** Lights (velocity > 0) or darkens the note's key, then tells the script when it asked. */
    virtual void showNote(std::int32_t note, std::int32_t velocity);

    /** A latched key, or a bitmap key of a radio group, holds its note on purpose. */
    [[nodiscard]] bool holdsNote(std::int32_t note) const override;

    Vgui::CControl* createWhiteKey(std::int32_t note) override;
    Vgui::CControl* createBlackKey(std::int32_t note) override;

    bool notifyNotes = false;

private:
    Vgui::CControl* createKey(std::int32_t note, const char* suffix);
};
} // namespace Znt

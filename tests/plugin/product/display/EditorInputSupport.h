// What the editor window tests that use the mouse and the keyboard share: where the default
// front end puts the controls they use, and readings of the host's gesture log and of saved
// presets.
#pragma once

#include "EditorWindow.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace V3Test::EditorInput
{
// Where the default front end puts what the tests use, in editor pixels: the first card of
// the first page is the instrument's (Level, Pan, Transpose), the header holds Save.
constexpr int levelKnobX = 282, levelKnobY = 156;
constexpr int levelValueX = 282, levelValueY = 190;
constexpr int saveButtonX = 792, saveButtonY = 26;
// The preset browser's rows (22 pixels apart from y = 90): row 12 is Saw Otaf (Master Level
// -25.0 dB), row 15 String Split (-15.6 dB), whose second layer's card (High String) has its
// Level knob, a module control no host parameter drives, at (282, 424).
constexpr int rowX = 80;
constexpr int rowY(int row) { return 90 + 22 * row; }
// Saw Lead, the initial preset, is row 11; the user presets' first row follows the 18 shipped
// rows, a gap and the "USER PRESETS" header; a row's mark is left of its text, inside its box.
constexpr int sawLeadRow = 11;
constexpr int shippedRows = 18;
constexpr int firstUserRowY = 90 + 22 * shippedRows + 8 + 22;
constexpr int rowMarkX = 12;
// The header's box of the sound's name, and the prompt beside Save ("Type a name, then Return",
// "Saved as a user preset").
constexpr int nameBoxX = 240, nameBoxY = 12, nameBoxW = 400, nameBoxH = 28;
constexpr int hintX = 846, hintY = 14, hintW = 150, hintH = 24;
constexpr int secondLayerKnobX = 282, secondLayerKnobY = 424;
constexpr int whiteKeyX = 600, whiteKeyY = 620; // the lower half of a white key of the keyboard
constexpr int layerSwitchX = 941, layerSwitchY = 240; // the on/off switch of the Layer 1 card
constexpr int layerLevelKnobX = 282, layerLevelKnobY = 290; // the Level knob of the Layer 1 card
// The front end's size, its page tabs (slot 0 the first), and Detuned Pad's (the browser's row 1)
// wave shape menu on its oscillator page (tab 1).
constexpr int frontWidth = 1000, frontHeight = 640;
constexpr int tabX(int slot) { return 288 + 124 * slot; }
constexpr int tabY = 73;
constexpr int oscillatorTabX = tabX(1), shapeMenuX = 282, shapeMenuY = 248;

/** The gestures of one parameter in the log, as a word per event: "begin", "value", "end". */
inline std::string gestureWords(const std::vector<HostParameterEvent>& events, int index)
{
    std::string words;
    const char* names[] = {"value", "begin", "end"};
    for (const auto& e : events)
        if (e.index == index)
        {
            const std::string word = names[e.kind];
            // Runs of value changes read as one word.
            if (word == "value" && words.size() >= 5 && words.compare(words.size() - 5, 5, "value") == 0)
                continue;
            words += (words.empty() ? "" : " ") + word;
        }
    return words;
}

/** Value changes of index the host heard outside a begin/end pair. */
inline int changesOutsideGestures(const std::vector<HostParameterEvent>& events, int index)
{
    int open = 0, outside = 0;
    for (const auto& e : events)
    {
        if (e.index != index)
            continue;
        if (e.kind == HostParameterEvent::begin)
            ++open;
        else if (e.kind == HostParameterEvent::end)
            --open;
        else if (open <= 0)
            ++outside;
    }
    return outside;
}

inline std::string readBytes(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

/** The user preset file name.zntp below folder, or an empty path. */
inline std::filesystem::path findPreset(const std::string& folder, const std::string& name)
{
    if (!std::filesystem::exists(folder))
        return {};
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.path().filename() == name + ".zntp")
            return entry.path();
    return {};
}

/** The windows the X server holds, mapped or not. */
inline int xWindows()
{
    const std::string tree = V3Test::run("xwininfo -root -tree 2>/dev/null");
    int n = 0;
    for (std::size_t at = tree.find("0x"); at != std::string::npos; at = tree.find("0x", at + 2))
        ++n;
    return n;
}
} // namespace V3Test::EditorInput

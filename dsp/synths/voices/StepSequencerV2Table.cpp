// The step sequencer's 229 parameter rows, built once.

#include "dsp/core/xvParameterTypeStepped.h"
#include "dsp/synths/voices/ParameterNamePool.h"
#include "dsp/synths/voices/StepSequencerV2.h"

#include <string>

namespace Olvex::J5M
{
namespace
{
struct SeqTypes
{
    xvParameterTypeOnOff onOff;
    xvParameterTypeString grid{"1/64|1/32T|1/32|1/16T|1/16|1/8T|3/16|1/8|1/4T|3/8|1/4|3/8|1/2|3/4|4/4|Note-On"};
    xvParameterTypePercent percent{"%.0f", "%", 0.0f, 100.0f};
    xvParameterTypeString sync{"Off|Off(Retr)|1/16|1/8|1/4|Bar"};
    xvParameterTypeString velo{"Const|Seq|Note|Seq*Note"};
    xvParameterTypeString keys{"Off|C-2|C-1|C0|C1|C2|C3|C4|C5|C6|C7|C8"};
    xvParameterTypeString scales{"Major|Minor|Harm Min|Melo Min|Dorian|Phrygian|Lydian|Mixo|Locrian|Penta|Maj Triad|Min Triad"};
    xvParameterTypeString roots{"A|A#|B|C|C#|D|D#|E|F|F#|G|G#"};
    xvParameterTypeString modWheel{"Off|Ctrl 1|Ctrl 2|Gate"};
    xvParameterTypeString poly{"Mono|Poly(Seq)|Poly(Play)"};
    xvParameterTypeString presets{"Custom|A|B|C|D|E|F|G|H|User A|User B|User C|User D|User E|User F|User G|User H"};
    xvParameterTypeInt numSteps{"%d", nullptr, 1, 16};
    xvParameterTypeInt semitones{"%+d", nullptr, -24, 24};
    xvParameterTypeString offsets{[] {
        static std::string t = "--";
        if (t.size() == 2)
            for (int i = -24; i <= 24; ++i)
                t += "|" + std::to_string(i);
        return t.c_str();
    }()};
    xvParameterTypeBiPercent biPercent{"%+.0f", "%", -100.0f, 100.0f};
    xvParameterTypeString noteModes{"Norm|Rand A|Rand B"};
    xvParameterTypeString reserved{"-"};
};

struct SeqTable
{
    SeqTypes types;
    ParameterNamePool names;
    xvParameterInfo rows[StepSequencerV2::rowCount];

    SeqTable()
    {
        int r = 0;
        auto row = [&](const char* id, const char* label, const xvParameterType* type, float def) {
            rows[r] = {id, label, type, nullptr, r, 0, def, 0};
            ++r;
        };
        const SeqTypes& t = types;
        row("SeqOn", "On", &t.onOff, 0.0f);
        row("SeqNotesOn", "Notes On", &t.onOff, 1.0f);
        row("SeqCtrl1On", "Ctrl1 On", &t.onOff, 1.0f);
        row("SeqCtrl2On", "Ctrl2 On", &t.onOff, 1.0f);
        row("SeqGrid", "Grid", &t.grid, 0.27f);
        row("SeqGate", "Gate", &t.percent, 0.5f);
        row("SeqSwing", "Swing", &t.percent, 0.0f);
        row("SeqSyncMode", "Sync Mode", &t.sync, 0.0f);
        row("SeqVeloMode", "Velo Mode", &t.velo, 0.0f);
        row("SeqLoop", "Loop", &t.onOff, 1.0f);
        row("SeqRestartKey", "Restart Key", &t.keys, 0.273f);
        row("SeqScaleCorr", "Scale Corr", &t.onOff, 0.0f);
        row("SeqScale", "Scale", &t.scales, 0.0f);
        row("SeqRoot", "Root", &t.roots, 0.0f);
        row("SeqCtrl1Smooth", "Ctrl1 Smooth", &t.percent, 0.0f);
        row("SeqCtrl2Smooth", "Ctrl1 Smooth", &t.percent, 0.0f); // the label as the table has it
        row("SeqPlay", "Play", &t.onOff, 0.0f);
        row("SeqRec", "Record", &t.onOff, 0.0f);
        row("SeqEraseKey", "Erase Key", &t.keys, 0.0f);
        row("SeqAutoJoin", "Auto Join ", &t.onOff, 1.0f);
        row("SeqClick", "Click", &t.onOff, 0.0f);
        row("SeqClickVol", "Click Vol", &t.percent, 0.5f);
        row("SeqMW", "Mod-Wheel", &t.modWheel, 0.0f);
        row("SeqPoly", "Polyphonic", &t.poly, 0.0f);
        row("SeqNumSteps", "Num Steps", &t.numSteps, 1.0f);
        auto family = [&](const char* idPrefix, const char* idSuffix, const xvParameterType* type, float def, auto label) {
            for (int s = 1; s <= 16; ++s)
                row(names.addNumberedWithSuffix(idPrefix, s, idSuffix), label(s), type, def);
        };
        family("SeqOn", "", &t.onOff, 1.0f, [&](int s) { return names.addNumbered("On ", s); });
        const char* letters[4] = {"a", "b", "c", "d"};
        for (int k = 0; k < 4; ++k)
            family("SeqNote", letters[k], k == 0 ? static_cast<const xvParameterType*>(&t.semitones) : &t.offsets,
                   k == 0 ? 0.5f : 0.0f, [&, k](int s) {
                       // Step 1's labels end in a blank, as the table has them.
                       return names.add(("Note " + std::to_string(s) + "-" + std::to_string(k + 1) + (s == 1 ? " " : "")).c_str());
                   });
        family("SeqVelo", "", &t.percent, 0.5f, [&](int s) { return names.addNumbered("Velo", s); });
        family("SeqJoin", "", &t.onOff, 0.0f, [&](int s) { return names.addNumbered("Join", s); });
        family("SeqCtrl1", "", &t.percent, 0.5f, [&](int s) { return names.addNumbered("Ctrl1 ", s); });
        family("SeqCtrl2", "", &t.percent, 0.5f, [&](int s) { return names.addNumbered("Ctrl2 ", s); });
        family("SeqNoteMode", "", &t.noteModes, 0.0f, [&](int s) { return names.addNumbered("Note Mode ", s); });
        family("SeqNoteGate", "", &t.biPercent, 0.5f, [&](int s) { return names.addNumbered("Note Gate ", s); });
        row("SeqPreset", "Preset", &t.presets, 0.0f);
        row("SeqFactory", "Save2Factory", &t.onOff, 0.0f);
        for (int i = 1; i <= 16; ++i)
            row(names.addNumbered("Rsrvd", i), "-", &t.reserved, 0.5f);
        const float groupDefaults[10] = {0, 0, 0, 0, 0.5f, 0.5f, 0.5f, 1, 1, 1};
        for (int i = 1; i <= 10; ++i)
            row(names.addNumbered("GRsrvd", i), "-", &t.reserved, groupDefaults[i - 1]);
    }
};
} // namespace

const xvParameterInfo* StepSequencerV2::parameterTable()
{
    static const SeqTable table;
    return table.rows;
}
} // namespace Olvex::J5M

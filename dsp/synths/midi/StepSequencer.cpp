#include "dsp/synths/midi/StepSequencer.h"

#include <string>

namespace Olvex::J5M::Midi
{
template class StepSequencer<32, 4>;
template class StepSequencer<128, 1>;

const char* ParameterTypeStringStepSeqNote::itemText()
{
    static const std::string text = [] {
        static const char* const names[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
        std::string t;
        for (int v = 0; v < 128; ++v)
        {
            t += names[v % 12];
            t += std::to_string(v / 12);
            t += '|';
        }
        t += "Tie|None";
        return t;
    }();
    return text.c_str();
}

ParameterTypeStringStepSeqNote::ParameterTypeStringStepSeqNote() : xvParameterTypeString(itemText(), -1) {}
} // namespace Olvex::J5M::Midi

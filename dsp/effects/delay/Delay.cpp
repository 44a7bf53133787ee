#include "Delay.h"

namespace Olvex::J5M
{
namespace
{
const xvParameterTypeString modeList("Mono|Stereo|Cross");
const xvParameterTypeOnOff onOffType;
const Delay::xvParameterTypeDelayTime freeTimeType;
const xvParameterTypeString divisionList("16|8T|16D|8|4T|8D|4|2T|4D|2|1T|3/4|4/4|5/4|6/4|7/4|8/4");
const xvParameterTypePercent percentType("%.0f", "%", 0.0f, 100.0f);

const ParameterRow rows[Delay::count] = {
    {"Mode", "Mode", &modeList, nullptr, 0, 0, 0.0f, 0},
    {"Sync", "Sync", &onOffType, nullptr, 1, 0, 1.0f, 0},
    {"Time", "Delay", &divisionList, nullptr, 2, 0, 0.3532f, 0},
    {"Feedback", "Feedback", &percentType, nullptr, 3, 0, 0.5f, 0},
    {"Ratio", "L/R Ratio", &delayRatioType, "Balance of left and right delay times", 4, 0, 0.5f, 0},
    {"Width", "Width", &percentType, nullptr, 5, 0, 1.0f, 0},
    {"LowCut", "Low Cut", &lowFreqType, nullptr, 6, 0, 0.0f, 0},
    {"HighCut", "High Cut", &highFreqType, nullptr, 7, 0, 1.0f, 0},
    {"Mix", "Mix", &percentType, nullptr, 8, 0, 0.5f, 0},
};
const ParameterRow freeTimeRow{"Time", "Delay", &freeTimeType, nullptr, 2, 0, 0.3532f, 0};
} // namespace

Delay::Delay(xvDSP_Parent* parentNode, xvStreamInfo* info)
    : CrossfadingDelay(parentNode, info, rows, count, mix, false, &freeTimeRow, &rows[time])
{
}
} // namespace Olvex::J5M

#include "engine/oscillators/OscillatorModules.h"

#include "engine/oscillators/PerihelonOsc.h"
#include "engine/oscillators/QuilloOsc.h"
#include "engine/oscillators/WavetableOsc.h"

namespace Znt::Osc
{
void registerOscillatorModules()
{
    PerihelonOsc::registerType();
    QuilloOsc::registerType();
    WavetableOsc::registerType();
}
} // namespace Znt::Osc

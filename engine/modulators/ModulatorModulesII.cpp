#include "engine/modulators/ModulatorModulesII.h"

#include "engine/modulators/MidiLayerGroupFilter.h"
#include "engine/modulators/MidiStringArticulation.h"
#include "engine/modulators/ZntCurveInterpolator.h"
#include "engine/modulators/ZntDiscreteValueMapper.h"
#include "engine/modulators/ZntMacroControl.h"
#include "engine/modulators/ZntModulationMatrixSlot.h"
#include "engine/modulators/ZntPanelPresetControl.h"
#include "engine/modulators/ZntPolyPressure.h"
#include "engine/modulators/ZntSmoother.h"
#include "engine/modulators/ZntSnapshotModulator.h"
#include "engine/modulators/ZntValueDifferentiator.h"
#include "engine/modulators/ZntValuePulse.h"
#include "engine/modulators/ZntValueShaper.h"

namespace Znt
{
void registerModulatorModulesII()
{
    ZntCurveInterpolator::registerType();
    ZntDiscreteValueMapper::registerType();
    ZntSmoother::registerType();
    ZntPolyPressure::registerType();
    ZntValueShaper::registerType();
    ZntValuePulse::registerType();
    ZntValueDifferentiator::registerType();
    ZntMacroControl::registerType();
    ZntSnapshotModulator::registerType();
    ZntModulationMatrixSlot::registerType();
    ZntPanelPresetControl::registerType();
    MidiLayerGroupFilter::registerType();
    MidiStringArticulation::registerType();
}
} // namespace Znt

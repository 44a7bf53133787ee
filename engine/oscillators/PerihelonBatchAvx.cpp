// The side-by-side render in eight AVX lanes. Built with -mavx (no FMA, no contraction, so each
// lane does the SSE2 form's arithmetic) and called only where the CPU runs AVX.
#define PERIHELON_LANES_AVX 1
#include "engine/oscillators/PerihelonLanes.h"

namespace Znt::Osc::Perihelon
{
BatchRoutines batchRoutinesAvx(bool highQuality, int oversampling, BatchShapes shapes, bool fourVoices) noexcept
{
    if (fourVoices && shapes == BatchShapes::sineWithSaw)
    {
        // the rows' one-sample render, the four-voice form's many-sample one from its own unit
        BatchRoutines routines = batchRoutines(highQuality, oversampling, BatchForm::oneVector, BatchShapes::any);
        routines.samples = sineWithSawSamplesAvx(highQuality, oversampling);
        return routines;
    }
    return batchRoutines(highQuality, oversampling, fourVoices ? BatchForm::fourVoices : BatchForm::oneVector, shapes);
}
} // namespace Znt::Osc::Perihelon

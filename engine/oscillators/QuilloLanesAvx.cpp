// The lanes of Quillo voices in AVX: the kernels' one source (QuilloLanesKernels.h) for eight lanes.
// This file alone is compiled with -mavx without FMA or contraction (see CMakeLists.txt) and runs
// only where the processor has AVX (VoiceLanes checks it).
#define QUILLO_LANES_AVX 1
#include "engine/oscillators/QuilloLanesKernels.h"

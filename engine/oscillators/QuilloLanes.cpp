// The lanes of Quillo voices in the SSE2 baseline: the kernels' one source (QuilloLanesKernels.h)
// for four lanes.
#define QUILLO_LANES_AVX 0
#include "engine/oscillators/QuilloLanesKernels.h"

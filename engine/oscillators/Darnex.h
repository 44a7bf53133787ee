#pragma once

// The Darnex virtual-analog filter set: one include for every filter.
#include "engine/oscillators/DarnexBremenFilter.h"
#include "engine/oscillators/DarnexFilterBase.h"
#include "engine/oscillators/DarnexVA1Filter.h"
#include "engine/oscillators/DarnexVADiodeFilter.h"
#include "engine/oscillators/DarnexVADiodeSubFilter.h"
#include "engine/oscillators/DarnexVAKorg35Filter.h"
#include "engine/oscillators/DarnexVAMoogFilter.h"
#include "engine/oscillators/DarnexVASVFilter.h"

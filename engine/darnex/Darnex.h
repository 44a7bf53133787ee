#pragma once

// The Darnex virtual-analog filter set: one include for every filter.
#include "engine/darnex/DarnexBremenFilter.h"
#include "engine/darnex/DarnexFilterBase.h"
#include "engine/darnex/DarnexVA1Filter.h"
#include "engine/darnex/DarnexVADiodeFilter.h"
#include "engine/darnex/DarnexVADiodeSubFilter.h"
#include "engine/darnex/DarnexVAKorg35Filter.h"
#include "engine/darnex/DarnexVAMoogFilter.h"
#include "engine/darnex/DarnexVASVFilter.h"

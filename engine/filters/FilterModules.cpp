#include "engine/filters/FilterModules.h"

#include "engine/filters/OneZeroLowpassEffect.h"
#include "engine/filters/TwoPoleTwoZeroEffects.h"
#include "engine/filters/XPanderFilterEffect.h"
#include "engine/filters/ZntAllpassFilter.h"
#include "engine/filters/ZntDarnexFilters.h"
#include "engine/filters/ZntOtaFilter.h"
#include "engine/filters/ZntSh101Filter.h"

namespace Znt
{
void registerFilterModules()
{
    Filter::ZntSh101Filter::registerType();
    Filter::ZntDarnexVa1Filter::registerType();
    Filter::ZntDarnexSVFFilter::registerType();
    Filter::ZntDarnexKorg35Filter::registerType();
    Filter::ZntDarnexMoogFilter::registerType();
    Filter::ZntDarnexDiodeFilter::registerType();
    Filter::ZntOtaFilter::registerType();
    OneZeroLowpassEffect::registerType();
    TwoPolesLowpassEffect::registerType();
    TwoZeroesHighpassEffect::registerType();
    ZntAllpassFilter::registerType();
    XPanderFilterEffect::registerType();
}
} // namespace Znt

#include "engine/filters/FilterModules.h"

#include "engine/filters/OneZeroLowpassEffect.h"
#include "engine/filters/TwoPoleTwoZeroEffects.h"
#include "engine/filters/ZntAllpassFilter.h"
#include "engine/filters/ZntOtaFilter.h"
#include "engine/filters/ZntSh101Filter.h"

namespace Znt
{
void registerFilterModules()
{
    Filter::ZntSh101Filter::registerType();
    Filter::ZntOtaFilter::registerType();
    OneZeroLowpassEffect::registerType();
    TwoPolesLowpassEffect::registerType();
    TwoZeroesHighpassEffect::registerType();
    ZntAllpassFilter::registerType();
}
} // namespace Znt

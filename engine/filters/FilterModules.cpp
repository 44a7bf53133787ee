#include "engine/filters/FilterModules.h"

#include "engine/filters/ZntOtaFilter.h"
#include "engine/filters/ZntSh101Filter.h"

namespace Znt
{
void registerFilterModules()
{
    Filter::ZntSh101Filter::registerType();
    Filter::ZntOtaFilter::registerType();
}
} // namespace Znt

// The one place that names the engine the product hosts.
#include "plugin/product/ProductEntry.h"

#include "plugin/engine/EngineVstWrapper.h"

namespace Znt
{
VstPluginEntryProc productEntryFunction() noexcept
{
    return &Znt::entryPoint_detailsFromJsonFiles;
}
} // namespace Znt

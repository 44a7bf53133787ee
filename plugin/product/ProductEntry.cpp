// THE LINK POINT: the one place that names the engine the product hosts.
#include "plugin/product/ProductEntry.h"

#include "plugin/product/SineTestEngine.h"

namespace Znt
{
VstPluginEntryProc productEntryFunction() noexcept
{
    // Replace with &Znt::entryPoint_detailsFromJsonFiles when the engine object is built.
    return &ZntProduct::sineTestEngineEntry;
}
} // namespace Znt

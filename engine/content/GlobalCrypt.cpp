#include "engine/content/GlobalCrypt.h"

#include "kernel/Executionner.h"

#include <cassert>

namespace Znt
{
namespace
{
constexpr char kGlobalKey[] = "VSPRA";
} // namespace

GlobalCrypt::GlobalCrypt()
    : Crypt(kGlobalKey),
      // Lengths 1, 5, 2, 2, 13 and 14; item 4 is the instrument uid and must never change.
      items{"Z", "Zntra", "v3", "en", "ZntInstrument", "V3SPERA-Engine"}
{
}

const std::string& GlobalCrypt::getItem(int index) const
{
    assert(index >= 0 && index < kItemCount);
    return items[static_cast<std::size_t>(index)];
}

GlobalCrypt& GlobalCrypt::getInstance()
{
    return *Tolvane::Executionner<GlobalCrypt>::instance();
}
} // namespace Znt

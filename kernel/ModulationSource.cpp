#include "kernel/ModulationSource.h"

#include <array>

namespace Tolvane
{
ModulationSource::~ModulationSource() { removeAllLinks(); }

ModulationLink* ModulationSource::popLinkRef()
{
    if (linkPool == nullptr)
        return nullptr;
    return linkPool->take();
}

void ModulationSource::removeAllLinks() noexcept
{
    while (links != nullptr)
        links->unlink();
}

ModulationLink* ModulationSource::findLinkById(std::int64_t id) const noexcept
{
    for (ModulationLink* l = links; l != nullptr; l = l->nextOfSource)
        if (l->model != nullptr && l->model->linkId == id)
            return l;
    return nullptr;
}

const std::string& ModulationSource::getCurveName(int index)
{
    static const std::array<std::string, 15> names{
        "Linear", "Square", "Cubic", "InvSquare", "InvCubic", "SquareRoot", "CubeRoot", "Sine", "DoubleSine",
        "Quantize0025", "Quantize0050", "Quantize0075", "Quantize2550", "Quantize5075", "Quantize75100"};
    static const std::string none;
    return (index >= 0 && index < static_cast<int>(names.size())) ? names[static_cast<std::size_t>(index)] : none;
}

const std::string& ModulationSource::getSourceModeName(int index)
{
    static const std::array<std::string, 6> names{
        "Scaled", "Bipolar", "Center Scaled", "Reverse Scaled", "Unipolar", "Reverse Unipolar"};
    static const std::string none;
    return (index >= 0 && index < static_cast<int>(names.size())) ? names[static_cast<std::size_t>(index)] : none;
}
} // namespace Tolvane

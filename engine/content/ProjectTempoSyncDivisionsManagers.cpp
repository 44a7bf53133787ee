#include "engine/content/ProjectTempoSyncDivisionsManagers.h"

#include "engine/content/FileSystem.h"
#include "kernel/AlertBoxes.h"

namespace Znt
{
namespace
{
// Rows of [value, selected, label]: each value is the reciprocal of the number its label names,
// rounded to a 32-bit float; the last row is the off marker.
constexpr std::string_view builtInTable = R"json(
[
[0.125,true,"8"],[0.12903225,false,"7 3/4"],[0.13043478,false,"7 2/3"],[0.13333334,false,"7 1/2"],
[0.13636364,false,"7 1/3"],[0.13793103,false,"7 1/4"],[0.14285715,false,"7"],
[0.14814815,false,"6 3/4"],[0.15000001,false,"6 2/3"],[0.15384616,false,"6 1/2"],
[0.15789473,false,"6 1/3"],[0.16,false,"6 1/4"],[0.16666667,true,"6"],[0.17391305,false,"5 3/4"],
[0.17647059,false,"5 2/3"],[0.18181819,false,"5 1/2"],[0.1875,false,"5 1/3"],
[0.19047619,false,"5 1/4"],[0.2,true,"5"],[0.21052632,false,"4 3/4"],[0.21428572,false,"4 2/3"],
[0.22222222,false,"4 1/2"],[0.23076923,false,"4 1/3"],[0.23529412,false,"4 1/4"],[0.25,true,"4"],
[0.26666668,false,"3 3/4"],[0.27272728,false,"3 2/3"],[0.2857143,true,"3 1/2"],
[0.30000001,false,"3 1/3"],[0.30769232,false,"3 1/4"],[0.33333334,true,"3"],
[0.36363637,false,"2 3/4"],[0.375,false,"2 2/3"],[0.40000001,true,"2 1/2"],
[0.42857143,false,"2 1/3"],[0.44444445,false,"2 1/4"],[0.5,true,"2"],[0.5714286,true,"1 3/4"],
[0.60000002,true,"1 2/3"],[0.66666669,true,"1 1/2"],[0.75,true,"1 1/3"],[0.80000001,true,"1 1/4"],
[1.0,true,"1"],[1.03225803,false,"31/32"],[1.04347825,false,"23/24"],[1.06666672,false,"15/16"],
[1.09090912,false,"11/12"],[1.10344827,false,"29/32"],[1.14285719,false,"7/8"],
[1.18518519,false,"27/32"],[1.20000005,false,"10/12"],[1.23076928,false,"13/16"],
[1.26315784,false,"19/24"],[1.27999997,false,"25/32"],[1.33333337,true,"3/4"],
[1.39130437,false,"23/32"],[1.41176474,false,"17/24"],[1.4545455,false,"11/16"],[1.5,true,"2/3"],
[1.52380955,false,"21/32"],[1.60000002,false,"5/8"],[1.68421054,false,"19/32"],
[1.71428573,false,"7/12"],[1.77777779,false,"9/16"],[1.84615386,false,"13/24"],
[1.88235295,false,"17/32"],[2.0,true,"1/2"],[2.13333344,false,"15/32"],[2.18181825,false,"11/24"],
[2.28571439,false,"7/16"],[2.4000001,false,"5/12"],[2.46153855,false,"13/32"],
[2.66666675,false,"3/8"],[2.909091,false,"11/32"],[3.0,true,"1/3"],[3.20000005,false,"5/16"],
[3.42857146,false,"7/24"],[3.55555558,false,"9/32"],[4.0,true,"1/4"],[4.57142878,false,"7/32"],
[4.80000019,false,"5/24"],[5.0,true,"1/5"],[5.33333349,false,"3/16"],[6.0,true,"1/6"],
[6.4000001,false,"5/32"],[8.0,true,"1/8"],[10.66666698,false,"3/32"],[12.0,true,"1/12"],
[16.0,true,"1/16"],[24.0,true,"1/24"],[32.0,true,"1/32"],[48.0,false,"1/48"],[64.0,false,"1/64"],
[96.0,false,"1/96"],[128.0,false,"1/128"],[99999999999999.0,false,"OFF"]])json";
} // namespace

std::string_view ProjectTempoSyncDivisionsManagers::getBuiltInTableText() noexcept
{
    return builtInTable;
}

bool ProjectTempoSyncDivisionsManagers::setState(const picojson::value& value)
{
    if (!value.is<picojson::array>())
        return false;
    all.clear();
    selected.clear();
    for (const auto& row : value.get<picojson::array>())
    {
        if (!row.is<picojson::array>())
            continue;
        const auto& cells = row.get<picojson::array>();
        if (cells.empty())
            continue;
        float number = 0.0f;
        if (cells[0].is<std::int64_t>())
            number = static_cast<float>(cells[0].get<std::int64_t>());
        else if (cells[0].is<double>())
            number = static_cast<float>(cells[0].get<double>());
        else
            continue;
        const auto division = TempoSyncDivisionsManager::makeDivision(number);
        all.appendDivision(division);
        if (cells.size() > 1 && cells[1].is<bool>() && cells[1].get<bool>())
            selected.appendDivision(division);
        labels[division.value] = cells.size() > 2 && cells[2].is<std::string>() ? cells[2].get<std::string>() : "";
    }
    // Equal values are indistinguishable, so sorting once equals sorting after every row.
    all.sort();
    selected.sort();
    return true;
}

void ProjectTempoSyncDivisionsManagers::jonParseError(const std::string& message)
{
    Tolvane::showAlert("Zintra Engine", std::string(kFileName) + ": " + message, 0, false);
    Serializable::jonParseError(message);
}

void ProjectTempoSyncDivisionsManagers::setBuiltInTable()
{
    setState(std::string(builtInTable));
}

void ProjectTempoSyncDivisionsManagers::loadFrom(FileSystem* fileSystem)
{
    if (fileSystem != nullptr)
    {
        const std::string text = fileSystem->readWholeFile(std::string(kFileName), true);
        // A file that does not parse falls back to the built-in table: modules must always find
        // divisions to choose from.
        if (!text.empty() && setState(text))
            return;
    }
    setBuiltInTable();
}

std::string ProjectTempoSyncDivisionsManagers::getLabel(float value) const
{
    const auto it = labels.find(value);
    return it != labels.end() ? it->second : std::string();
}
} // namespace Znt

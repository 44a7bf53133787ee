#include "engine/modules/StatePrefetch.h"

#include <map>
#include <mutex>

namespace Znt
{
namespace
{
struct Table
{
    std::mutex mutex;
    std::map<std::string, StatePrefetch::Function> functions;
};

Table& table()
{
    static Table t;
    return t;
}

/** Module states nest no deeper than the document reader allows; the walk stops there too. */
constexpr int maxDepth = 256;

void walk(const picojson::value& value, IModuleHost* host, const std::map<std::string, StatePrefetch::Function>& functions,
          std::vector<std::shared_ptr<const void>>& handles, int depth)
{
    if (depth > maxDepth)
        return;
    if (value.is<picojson::array>())
    {
        for (const picojson::value& item : value.get<picojson::array>())
            walk(item, host, functions, handles, depth + 1);
        return;
    }
    if (!value.is<picojson::object>())
        return;
    if (const auto* type = Tolvane::Json::getAs<std::string>(value, "path"))
        if (const auto found = functions.find(*type); found != functions.end())
        {
            try
            {
                if (auto handle = found->second(value, host))
                    handles.push_back(std::move(handle));
            }
            catch (...)
            {
            }
        }
    for (const auto& [key, member] : value.get<picojson::object>())
        if (member.is<picojson::object>() || member.is<picojson::array>())
            walk(member, host, functions, handles, depth + 1);
}
} // namespace

void StatePrefetch::add(const std::string& typeId, Function prefetch)
{
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.functions[typeId] = prefetch;
}

std::vector<std::shared_ptr<const void>> StatePrefetch::run(const picojson::value& state, IModuleHost* host)
{
    std::map<std::string, Function> functions;
    {
        Table& t = table();
        std::lock_guard<std::mutex> lock(t.mutex);
        functions = t.functions;
    }
    std::vector<std::shared_ptr<const void>> handles;
    if (!functions.empty())
        walk(state, host, functions, handles, 0);
    return handles;
}
} // namespace Znt

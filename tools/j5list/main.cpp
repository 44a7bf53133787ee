// j5list: prints the descriptor table of the adapted DSP effects (row, id, display name, flags,
// weight) and whether each id is registered in the engine's effects factory.

#include "engine/adapters/J5EffectRows.h"
#include "engine/modules/ModuleFactories.h"
#include "engine/modules/ZntEffect.h"
#include "engine/registry/ModuleRegistration.h"
#include "kernel/Executionner.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
constexpr const char* usage = R"(Usage: j5list [id...]

Prints the descriptor table of the adapted DSP effects, one row per line:
  row  id  display name  flags (hex)  weight  registered (yes/no)
With ids, prints only their rows; an id that is not in the table is reported as an unknown
module id and the exit status is 1.
  --help   This text.
)";

bool isRegistered(std::string_view id)
{
    return Znt::ModuleRegistry<Znt::ZntEffect>::instance()->find(std::string(id)) != nullptr;
}

bool printRow(std::size_t index, const Znt::J5EffectRow& row)
{
    const std::string id(row.id), name(row.name);
    return std::printf("%3zu  %-30s  %-30s  0x%04llx  %.1f  %s\n", index + 1, id.c_str(), name.c_str(),
                       static_cast<unsigned long long>(row.flags), static_cast<double>(Znt::j5Weight),
                       isRegistered(row.id) ? "yes" : "no") > 0;
}

int run(int argc, char** argv)
{
    std::vector<std::string> ids;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
        {
            std::fputs(usage, stdout);
            return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 2;
        }
        if (argv[i][0] == '-' && argv[i][1] == '-')
        {
            std::fprintf(stderr, "j5list: unknown option %s\n%s", argv[i], usage);
            return 2;
        }
        ids.emplace_back(argv[i]);
    }

    Znt::registerAllModules();
    int status = 0;
    bool written = true;
    if (ids.empty())
    {
        for (std::size_t i = 0; i < Znt::j5EffectTable.size(); ++i)
            written = printRow(i, Znt::j5EffectTable[i]) && written;
    }
    for (const std::string& id : ids)
    {
        const Znt::J5EffectRow* row = Znt::findJ5EffectRow(id);
        if (row == nullptr)
        {
            // The factory makes nothing of such an id either.
            std::fprintf(stderr, "j5list: unknown module id \"%s\"\n", id.c_str());
            status = 1;
            continue;
        }
        written = printRow(static_cast<std::size_t>(row - Znt::j5EffectTable.data()), *row) && written;
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout) || !written)
    {
        std::fprintf(stderr, "j5list: could not write the output\n");
        status = 2;
    }
    return status;
}
} // namespace

int main(int argc, char** argv)
{
    int status = 2;
    try
    {
        status = run(argc, argv);
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "j5list: %s\n", e.what());
    }
    Tolvane::IExecutionner::releaseAll();
    return status;
}

#include "engine/script/api/ProjectScriptApi.h"

#include "engine/content/FileSystem.h"
#include "engine/content/ZntExpansion.h"
#include "engine/content/ZntProject.h"
#include "engine/script/FileSystemScriptApi.h"
#include "engine/script/ScriptApiHost.h"
#include "engine/script/ScriptBinding.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace Znt
{
// Named rather than anonymous: unity builds join these files into one unit.
namespace ProjectMembers
{
/** Entry index of list, or null outside it (the script sees null, not ""). */
const char* entryOrNull(const std::vector<std::string>& list, std::int32_t index) noexcept
{
    return index >= 0 && static_cast<std::size_t>(index) < list.size() ? list[static_cast<std::size_t>(index)].c_str()
                                                                       : nullptr;
}

// Expansion ----

std::string expansionName(ZntExpansion* e) { return e->getDescription().name; }
std::string expansionId(ZntExpansion* e) { return e->getExpansionId(); }
std::int32_t numMultisamples(ZntExpansion* e) { return static_cast<std::int32_t>(e->getMultisamples().size()); }
const char* getMultisample(ZntExpansion* e, std::int32_t index) { return entryOrNull(e->getMultisamples(), index); }
std::int32_t numSamples(ZntExpansion* e) { return e->getSamplesDataSource().getItemCount(); }
const char* getSample(ZntExpansion* e, std::int32_t index) { return entryOrNull(e->getSamples(), index); }
std::int32_t numPresets(ZntExpansion* e) { return static_cast<std::int32_t>(e->getPresets().size()); }
bool isPlayable(ZntExpansion* e) { return e->getDescription().isPlayable(); }
bool isHidden(ZntExpansion* e) { return e->getDescription().hidden; }
const char* getPreset(ZntExpansion* e, std::int32_t index) { return entryOrNull(e->getPresets(), index); }

void loadPreset(ZntExpansion* e, std::int32_t index)
{
    const char* path = entryOrNull(e->getPresets(), index);
    ScriptApiHost* host = ScriptApiHost::current();
    if (path == nullptr || host == nullptr)
        return;
    const std::string relative = path; // the load rescans nothing, but keeps no reference either
    host->loadPackPreset(*e, relative);
}

/** The file as zero-terminated text: it ends at the first zero byte. */
std::string readFile(ZntExpansion* e, std::string path)
{
    FileSystem* fs = e->getFileSystem();
    if (fs == nullptr)
        return {};
    std::string data = fs->readWholeFile(std::move(path), true);
    data.resize(std::strlen(data.c_str()));
    return data;
}

void importFile(ZntExpansion* e, std::string path)
{
    const std::string text = readFile(e, path);
    ScriptApiHost* host = ScriptApiHost::current();
    if (text.empty() || host == nullptr)
        return;
    // The chain names where an error came from: a file that imports itself ends at the script
    // engine's depth limit, whose error alone says only that something was too deep.
    struct Link
    {
        std::vector<std::string>& chain;
        ~Link() { chain.pop_back(); }
    };
    std::string message;
    {
        host->getImportChain().push_back(path);
        const Link link{host->getImportChain()};
        std::string error;
        if (!host->runScriptFile(text, path, error) && !error.empty())
            message = ScriptApiHost::describeImportError(error, link.chain);
    }
    if (!message.empty())
        host->showScriptError(message);
}

// Project ----

std::int32_t numExpansions(ZntProject* p) { return p->getNumExpansions(); }
ZntExpansion* getExpansion(ZntProject* p, std::int32_t index) { return p->getExpansion(index); }
ZntExpansion* getExpansionById(ZntProject* p, std::string id) { return p->getExpansionById(id); }
std::int32_t numUserInstruments(ZntProject* p) { return p->getNumUserInstruments(); }
void reloadUserInstruments(ZntProject* p) { p->reloadUserInstruments(); }
std::string getUserInstrument(ZntProject* p, std::int32_t index) { return p->getUserInstrument(index); }
ZntExpansion* userExpansion(ZntProject* p) { return p->getUserExpansion(); }

FileSystem* userFilesystem(ZntProject* p)
{
    ZntExpansion* pack = p->getUserExpansion();
    ScriptApiHost* host = ScriptApiHost::current();
    // The pack's own object is replaced by every rescan; scripts get the stable one.
    if (pack == nullptr || pack->getFileSystem() == nullptr || host == nullptr)
        return nullptr;
    return host->getScriptFileSystems().getPackView(*pack);
}
} // namespace ProjectMembers

void registerProjectScriptApi(duk_context* ctx)
{
    using namespace ProjectMembers;
    using namespace ScriptBinding;
    registerProperty<ZntExpansion>(ctx, "name", &expansionName, nullptr);
    registerProperty<ZntExpansion>(ctx, "id", &expansionId, nullptr);
    registerProperty<ZntExpansion>(ctx, "numMultisamples", &numMultisamples, nullptr);
    registerMethod(ctx, "getMultisample", &getMultisample);
    registerProperty<ZntExpansion>(ctx, "numSamples", &numSamples, nullptr);
    registerMethod(ctx, "getSample", &getSample);
    registerProperty<ZntExpansion>(ctx, "numPresets", &numPresets, nullptr);
    registerProperty<ZntExpansion>(ctx, "isPlayable", &isPlayable, nullptr);
    registerProperty<ZntExpansion>(ctx, "isHidden", &isHidden, nullptr);
    registerMethod(ctx, "getPreset", &getPreset);
    registerMethod(ctx, "loadPreset", &loadPreset);
    // A file's text reaches the script byte for byte, as "load" gives it.
    registerMethod(ctx, "readFile", +[](ZntExpansion* e, std::string path) { return ScriptFileBytes{readFile(e, std::move(path))}; });
    registerMethod(ctx, "importFile", &importFile);

    registerProperty<ZntProject>(ctx, "numExpansions", &numExpansions, nullptr);
    registerMethod(ctx, "getExpansion", &getExpansion);
    registerMethod(ctx, "getExpansionById", &getExpansionById);
    registerProperty<ZntProject>(ctx, "numUserInstruments", &numUserInstruments, nullptr);
    registerMethod(ctx, "reloadUserInstruments", &reloadUserInstruments);
    registerMethod(ctx, "getUserInstrument", &getUserInstrument);
    registerProperty<ZntProject>(ctx, "userFilesystem", &userFilesystem, nullptr);
    registerProperty<ZntProject>(ctx, "userExpansion", &userExpansion, nullptr);
}
} // namespace Znt

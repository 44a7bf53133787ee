#include "plugin/engine/EngineVstWrapper.h"

#include "kernel/Paths.h"
#include "platform/os/DataFolders.h"
#include "plugin/engine/EngineFrontEndHost.h"
#include "ui/ioconfig/IoPopupButton.h"
#include "ui/panels/FrontEnd.h"
#include "ui/panels/PanelScript.h"
#include "ui/toolkit/GuiProperties.h"

namespace Znt
{
namespace
{
std::string withoutTrailingSlash(std::string folder)
{
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}
} // namespace

EngineDescriptionHolder::EngineDescriptionHolder(const std::string& folder, const std::string& file)
    : description(folder + "/" + file), dataFolder(folder), dataFileName(file)
{
    // The plug-in object chooses the editor's scale in its constructor, which runs after this
    // one: the skin store must be there to take it, or the editor keeps scale 1 whatever the
    // configuration says.
    Tolvane::VstPlugin::setUiScalingHandler(
        [](const std::string& prefix, float scale) { Tolvane::GuiProperties::setScale(prefix, scale); });
    // The kernel reads and writes "config.json" in the description's data folder: the user's.
    std::string user = Tolvane::Platform::userDataFolder(true);
    while (user.size() > 1 && user.back() == '/')
        user.pop_back();
    description.setDataFolder(user);
}

EngineVstWrapper::EngineVstWrapper(audioMasterCallback host, const std::string& folder, const std::string& file)
    : EngineDescriptionHolder(folder, file), ParametersHolder(folder + "/" + file),
      EngineVst(host, &description, &parameters)
{
}

std::string EngineVstWrapper::installDirectory()
{
    return (!dataFolder.empty() && dataFolder.back() == '/') ? dataFolder : dataFolder + "/";
}

std::string EngineVstWrapper::getProjectPath() { return installDirectory() + dataFileName; }

V3SPERA::V3SPERA(audioMasterCallback host) : V3SPERA(host, withoutTrailingSlash(Tolvane::Platform::contentFolder())) {}

V3SPERA::V3SPERA(audioMasterCallback host, const std::string& folder) : EngineVstWrapper(host, folder, kDataFileName)
{
    version = kEngineVersion;
    // The heap is made at the first effOpen: from then on it has the panel item constructors
    // (after the engine's API, before "plugin"), which the front end's scripts build with.
    Tolvane::Script::installPanelScriptTypes();
    // The configuration button, for a host that answers "isZntHost" (the product's shell does not).
    IoPopupButton::registerWithFrontEnd();
    try
    {
        frontEndHost = std::make_unique<EngineFrontEndHost>(*this);
        setEditor(new EngineEditor(this, frontEndHost.get()));
    }
    catch (...)
    {
        setEditor(nullptr);
    }
}

V3SPERA::~V3SPERA()
{
    closeOpenEditor();
    setEditor(nullptr);
    frontEndHost.reset();
}

void V3SPERA::closeOpenEditor()
{
    if (AEffEditor* e = getEditor(); e != nullptr && e->isOpen())
        e->close();
}

void V3SPERA::close()
{
    closeOpenEditor();
    EngineVstWrapper::close();
}

void V3SPERA::getParameterDisplay(VstInt32 index, char* text)
{
    if (index >= 0 && index < 15 && ((kSwitchParameterMask >> index) & 1u) != 0)
    {
        vstCopyText(text, getParameter(index) >= 0.5f ? "ON" : "OFF", static_cast<int>(kDisplayBufferSize));
        return;
    }
    EngineVstWrapper::getParameterDisplay(index, text);
}

AEffect* entryPointForFolder(audioMasterCallback host, const std::string& folder)
{
    auto* product = new V3SPERA(host, folder);
    return product->getAeffect();
}

AEffect* entryPoint_detailsFromJsonFiles(audioMasterCallback host)
{
    auto* product = new V3SPERA(host);
    return product->getAeffect();
}
} // namespace Znt

#pragma once

#include "engine/content/EngineParameters.h"
#include "engine/content/ZintraPluginDescription.h"
#include "plugin/engine/EngineVst.h"

#include <string>

namespace Znt
{
/** Holds the plug-in description read from the main content (a base, so it exists before the
    engine object that reads it). */
class EngineDescriptionHolder
{
public:
    EngineDescriptionHolder(const std::string& folder, const std::string& file);
    ZintraPluginDescription description;
    std::string dataFolder; ///< the content folder the engine answers as its install directory
    std::string dataFileName;
};

/** Holds the host-visible parameter list read from the main content. */
class ParametersHolder
{
public:
    explicit ParametersHolder(const std::string& path) : parameters(path) {}
    EngineParameters parameters;
};

/** The concrete engine: the description and parameter list of the content file inside a data
    folder, the install directory and the project path. The description's data path is the user
    data folder, where "config.json" lives; the content folder stays read-only.

    The holders come first among the bases so that they are built before the engine object,
    which reads them, and destroyed after it. */
class EngineVstWrapper : public EngineDescriptionHolder, public ParametersHolder, public EngineVst
{
public:
    /** folder: the content folder; file: the main content inside it ("data.zntz"). */
    EngineVstWrapper(audioMasterCallback host, const std::string& folder, const std::string& file);
    ~EngineVstWrapper() override = default;

    std::string installDirectory() override;
    std::string getProjectPath() override;
};

/** The product: the engine on the installed content, with ON/OFF texts for its three switch
    parameters and its editor window (a Tolvane::VstEditor: the frame sized from the
    description, opened into the host's window by the installed window attacher). */
class V3SPERA : public EngineVstWrapper
{
public:
    /** The content folder of the data-folder lookup and "data.zntz". */
    explicit V3SPERA(audioMasterCallback host);
    /** Same on a given content folder (tests, tools). A failure while building the editor
        leaves the product without one. */
    V3SPERA(audioMasterCallback host, const std::string& folder);
    /** The editor goes first, while everything it reads still exists. */
    ~V3SPERA() override;

    /** Parameters 6, 11 and 14 show "ON" at 0.5 or more, else "OFF". */
    void getParameterDisplay(VstInt32 index, char* text) override;

    static constexpr const char* kDataFileName = "data.zntz";
    static constexpr const char* kEngineVersion = "1.1.5.bc040bf";
    /** Bits of the parameters shown as switches: 6, 11 and 14. */
    static constexpr std::uint32_t kSwitchParameterMask = 0x4840;
};

/** The in-process VST 2.4 entry: builds the product on the installed content and returns its
    effect record. A constructor's exception goes to the caller. */
AEffect* entryPoint_detailsFromJsonFiles(audioMasterCallback host);

/** The same on a given content folder (tests and tools open fixture content with it). */
AEffect* entryPointForFolder(audioMasterCallback host, const std::string& folder);
} // namespace Znt

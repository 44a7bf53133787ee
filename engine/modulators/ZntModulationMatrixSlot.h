#pragma once

#include "engine/modules/ZntModulator.h"
#include "engine/modules/ZntUtility.h"
#include "kernel/JsonObject.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace Znt
{
/** "@ModMatrixSlot": one row of a modulation matrix. "Source" (3) picks a modulator output and
    "Target" (4) a module parameter from the project's "modulationMatrixConfig.json"; the slot
    owns at most one link between them, which it asks the primary instrument to create and
    remove, and "Mode".."Shaper Amount" (5..11) are written straight into that link.

    Threads: a "Source"/"Target" change applied on the audio thread never creates links there:
    it posts a fixed record (this slot's serial) through the plug-in's lock-free main-thread
    queue, and the main thread looks the serial up among the live slots when it runs the record,
    so a slot destroyed in the meantime is skipped. The owned link's modulator and index are
    atomics the audio thread reads for the link settings. */
class ZntModulationMatrixSlot : public ZntUtility
{
public:
    enum Parameter
    {
        kSource = 3,
        kTarget,
        kMode,
        kMin,
        kMax,
        kAmount,
        kEnabled,
        kShaper,
        kShaperAmount,
        kNumParameters
    };

    /** Reads "modulationMatrixConfig.json" of the host's main expansion into text; false when it
        cannot. The default asks the instrument's content services. */
    using ConfigReader = std::function<bool(IModuleHost* host, std::string& text)>;
    /** Installs the reader new slots use (tests); an empty one restores the default. */
    static void setConfigReader(ConfigReader reader);

    class Voice : public ZntVoice
    {
    public:
        explicit Voice(ZntModulationMatrixSlot* owner) : ZntVoice(owner), slot(owner) {}
        [[nodiscard]] int getNumOutputChannels() const noexcept override { return 0; }
        bool render(float**, float**, int, int) noexcept override { return true; }
        /** The slot's handleParameterChange. */
        void setParameter(int index, float value, float previousValue) noexcept override { slot->handleParameterChange(index, value); }

    private:
        ZntModulationMatrixSlot* slot;
    };

    /** A resolved choice: a module (null for none) and its output or parameter. */
    template <typename M>
    struct Choice
    {
        M* module = nullptr;
        int index = 0;
        bool operator==(const Choice&) const = default;
    };

    static const ZntPluginInfo info;

    /** Reads the configuration once: a missing file, text that does not parse, a root that is
        not an object, or "sources"/"targets" that are not arrays read as empty. */
    ZntModulationMatrixSlot(IModuleHost* host, const std::string& uid);
    ~ZntModulationMatrixSlot() override;

    [[nodiscard]] const ZntPluginInfo& getPluginInfo() const noexcept override { return info; }
    /** The base's start, then follows linkRemoved. */
    void start() override;
    [[nodiscard]] int getNumParameters() override { return kNumParameters; }
    [[nodiscard]] std::string getParameterName(int index) override;
    [[nodiscard]] float getParameterDefaultValue(int index) override;
    [[nodiscard]] std::string parameterValueToText(int index, float value) override;
    std::unique_ptr<Tolvane::IVoiceManager> createVoiceManager() override;
    /** The base's state plus "linkNumber". */
    void getState(picojson::value& out) override;
    /** "linkNumber" (-1 when absent or not an integer), then the base's state, with parameter
        handling suppressed. The number is checked at the next pass-1 sync. */
    bool setState(const picojson::value& value) override;
    /** Re-resolves the selection from "Source" and "Target" without requests; at pass 1 keeps
        the stored link number only when it names a link of the source modulator with the
        slot's target, parameter and output (else -1). */
    void syncParameterCache(bool fromVoices) override;

    /** The voice's parameter hook. Audio thread: no allocation, no lock, no wait. */
    void handleParameterChange(int index, float value) noexcept;
    /** Brings the owned link in line with "Source" and "Target". Main thread. */
    void updateLink();
    /** The hub's linkRemoved: the slot's own link is dropped, an earlier one moves it down. */
    void onLinkRemoved(ZntModulator* modulator, int index);

    /** Choice c = trunc(v × N + 0.5) over N entries; 0 is "None". */
    [[nodiscard]] static int choiceOf(float value, int entries) noexcept;
    [[nodiscard]] Choice<ZntModulator> resolveSource(int choice) const;
    [[nodiscard]] Choice<ZntPlugin> resolveTarget(int choice) const;
    [[nodiscard]] std::string getSourceText(int choice) const;
    [[nodiscard]] std::string getTargetText(int choice) const;
    [[nodiscard]] int getNumSources() const noexcept { return static_cast<int>(sources.size()); }
    [[nodiscard]] int getNumTargets() const noexcept { return static_cast<int>(targets.size()); }

    [[nodiscard]] std::int64_t getLinkNumber() const noexcept { return linkNumber.load(); }
    [[nodiscard]] ZntModulator* getSourceModulator() const noexcept { return sourceModulator.load(); }
    [[nodiscard]] ZntPlugin* getTargetModule() const noexcept { return targetModule; }
    /** Records posted and not delivered because the queue was full (each is dropped). */
    [[nodiscard]] std::uint64_t getDroppedPosts() const noexcept { return droppedPosts.load(); }

    /** The live slot with this serial, or null (main thread). */
    [[nodiscard]] static ZntModulationMatrixSlot* findLive(std::int64_t serial);

    static bool registerType();

private:
    struct Entry
    {
        std::string uid;
        std::int64_t index = 0;
    };
    void readConfig();
    [[nodiscard]] ZntPlugin* findModule(const std::string& uid) const;
    [[nodiscard]] bool ownsLinkAt(std::int64_t index) const;
    void select(Choice<ZntModulator> source, Choice<ZntPlugin> target);
    static void runUpdate(void* serial, void*);

    std::vector<Entry> sources;
    std::vector<Entry> targets;
    std::atomic<ZntModulator*> sourceModulator{nullptr};
    int sourceOutput = 0;
    ZntPlugin* targetModule = nullptr;
    int targetParameter = 0;
    std::atomic<std::int64_t> linkNumber{-1};
    std::int64_t storedLinkNumber = -1;
    std::atomic<bool> suppressParameterHandling{false};
    std::atomic<std::uint64_t> droppedPosts{0};
};
} // namespace Znt

#pragma once

#include "kernel/ModulationLink.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace Tolvane
{
/** The modulator side of modulation links. Every modulator voice is one. */
class ModulationSource
{
public:
    explicit ModulationSource(ModulationLinkPool* pool = nullptr) noexcept : linkPool(pool) {}
    ModulationSource(const ModulationSource&) = delete;
    ModulationSource& operator=(const ModulationSource&) = delete;

    virtual bool isAvailable() { return true; }
    /** Unlinks every outgoing link, returning the records to the pool. */
    virtual ~ModulationSource();
    /** Current value of an output, 0..1 (audio thread). */
    virtual float getValue(int output) = 0;
    /** Level the links scale by: 1 in the base. */
    virtual float getLevel() { return 1.0f; }
    /** 0 unipolar; 1 and 2 the bipolar kinds (see ModulationLink::applyLink). */
    virtual int getPolarity() { return 0; }
    /** Called once per block by the modulator voice to advance the source. */
    virtual void notifyHook() {}

    /** A record from the pool (grows the pool by 16 when empty). */
    ModulationLink* popLinkRef();
    /** Unlinks every outgoing link. */
    void removeAllLinks() noexcept;
    /** The outgoing link whose model has this link id, or null. */
    [[nodiscard]] ModulationLink* findLinkById(std::int64_t id) const noexcept;

    /** Display name of curve 0-14; empty for other indices. */
    static const std::string& getCurveName(int index);
    /** Display name of link mode 0-5; empty for other indices. */
    static const std::string& getSourceModeName(int index);

    [[nodiscard]] ModulationLink* getFirstLink() const noexcept { return links; }
    [[nodiscard]] ModulationLinkPool* getLinkPool() const noexcept { return linkPool; }
    void setLinkPool(ModulationLinkPool* pool) noexcept { linkPool = pool; }

    /** False while the source's module is bypassed: its links are skipped. */
    bool active = true;

    // Change serial -----------------------------------------------------------------------------
    /** Whether the source keeps its change serial: then a target re-reads its links only when
        the serial moved since the last read. A source that does not keep it is read at every
        pass. */
    [[nodiscard]] bool keepsChangeSerial() const noexcept { return changeSerialKept; }
    [[nodiscard]] std::uint64_t getChangeSerial() const noexcept { return changeSerial.load(std::memory_order_acquire); }
    /** Moves the serial: called whenever an output, the level or the polarity may have changed
        (any thread). */
    void noteChange() noexcept { changeSerial.fetch_add(1, std::memory_order_release); }

protected:
    /** Called once by the constructor of a source that calls noteChange on every change of what
        getValue, getLevel and getPolarity answer. */
    void keepChangeSerial() noexcept { changeSerialKept = true; }

private:
    friend struct ModulationLink;
    ModulationLink* links = nullptr;
    ModulationLinkPool* linkPool = nullptr;
    std::atomic<std::uint64_t> changeSerial{0};
    bool changeSerialKept = false;
};
} // namespace Tolvane

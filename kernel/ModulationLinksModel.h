#pragma once

#include "kernel/IAbstractDataSource.h"
#include "kernel/Json.h"
#include "kernel/ModulationLinkModel.h"
#include "kernel/Serializable.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Tolvane
{
struct ModulationLink;
class ModulationSource;
class ModulationTarget;

/** The persistent list of one modulator's links. Entries are shared with the live links bound
    to them; copying the model copies the pointers, so copies share their entries. A bound entry
    is edited through the setters here: they move its revision, which tells the targets to read
    the link again.
    Its JSON form is an array of one object per link (keys "uid", "t", "ls", "lsa", "e", "x",
    "o", "k", "m", "M", "p", "s"). */
class ModulationLinksModel : public IAbstractDataSource, public Serializable
{
public:
    using Serializable::getState;
    using Serializable::setState;

    ModulationLinksModel() = default;
    ~ModulationLinksModel() override = default;

    /** The item count of the list interface: the number of links. */
    [[nodiscard]] int getItemCount() const override { return getNumLinks(); }

    /** Writes the array form into out. */
    void getState(picojson::value& out) override;
    /** Links one state gives a modulator at most. Every note start checks each link of a
        modulator's voice against those already bound, and every note end unlinks them from
        lists, so the cost of a note grows with the square of the count: a state of 20,000 links
        (a few kilobytes compressed) held the render for seconds a note. */
    static constexpr int kMaxLinks = 256;

    /** Replaces the list from the array form; anything but an array is refused (false) and
        the list is kept. Elements that are not objects, or whose "p" is outside 0..127 or
        whose "s" is negative, are skipped; the valid ones past kMaxLinks are cut (and logged). */
    bool setState(const picojson::value& state) override;

    [[nodiscard]] int getNumLinks() const noexcept { return static_cast<int>(links.size()); }
    /** Binds instance (taken from source's pool) to source, target and entry i of model: the
        link record's bind under the model's name for it. */
    static bool getLinkRef(ModulationLink* instance, ModulationSource* source, ModulationTarget* target,
                           ModulationLinksModel& model, int i);
    /** Appends a default entry with a fresh link id and returns its index. */
    int addLink();
    void removeLink(int index);
    void clearLinks() noexcept { links.clear(); }
    [[nodiscard]] bool hasLinkWithUid(const std::string& uid) const noexcept;
    /** Removes every entry whose target uid is uid; returns how many. */
    int removeLinksOf(const std::string& uid);

    /** The shared entry i (i below getNumLinks()). */
    [[nodiscard]] const std::shared_ptr<ModulationLinkModel>& getLinkModel(int i) const { return links[static_cast<std::size_t>(i)]; }

    const std::string& getLinkTargetUid(int i) const { return at(i).targetUid; }
    void setLinkTargetUid(int i, const std::string& v) { at(i).targetUid = v; }
    std::int64_t getLinkTargetSerial(int i) const { return at(i).targetSerial; }
    void setLinkTargetSerial(int i, std::int64_t v) { at(i).targetSerial = v; }
    std::int64_t getLinkParameter(int i) const { return at(i).parameterIndex; }
    void setLinkParameter(int i, std::int64_t v) { edit(i, &ModulationLinkModel::parameterIndex, v); }
    std::int64_t getLinkSourceOutput(int i) const { return at(i).sourceOutput; }
    void setLinkSourceOutput(int i, std::int64_t v) { edit(i, &ModulationLinkModel::sourceOutput, v); }
    float getLinkK(int i) const { return at(i).amount; }
    void setLinkK(int i, float v) { edit(i, &ModulationLinkModel::amount, v); }
    float getLinkMin(int i) const { return at(i).min; }
    void setLinkMin(int i, float v) { edit(i, &ModulationLinkModel::min, v); }
    float getLinkMax(int i) const { return at(i).max; }
    void setLinkMax(int i, float v) { edit(i, &ModulationLinkModel::max, v); }
    std::int32_t getLinkMode(int i) const { return at(i).mode; }
    void setLinkMode(int i, std::int32_t v) { edit(i, &ModulationLinkModel::mode, v); }
    std::int32_t getLinkCurve(int i) const { return at(i).curve; }
    void setLinkCurve(int i, std::int32_t v) { edit(i, &ModulationLinkModel::curve, v); }
    float getLinkCurveAmount(int i) const { return at(i).curveAmount; }
    void setLinkCurveAmount(int i, float v) { edit(i, &ModulationLinkModel::curveAmount, v); }
    bool isLinkEnabled(int i) const { return at(i).enabled; }
    void setLinkEnabled(int i, bool v) { edit(i, &ModulationLinkModel::enabled, v); }
    bool getLinkRemovable(int i) const { return at(i).removable; }
    void setLinkRemovable(int i, bool v) { at(i).removable = v; }
    bool isLinkOneShot(int i) const { return at(i).oneShot; }
    void setLinkOneShot(int i, bool v) { edit(i, &ModulationLinkModel::oneShot, v); }
    std::int64_t getLinkId(int i) const { return at(i).linkId; }

private:
    ModulationLinkModel& at(int i) const { return *links[static_cast<std::size_t>(i)]; }
    /** A setting a pass reads: moves the entry's revision with it. */
    template <typename T>
    void edit(int i, T ModulationLinkModel::*field, T v)
    {
        ModulationLinkModel& m = at(i);
        m.*field = v;
        ++m.revision;
    }

    std::vector<std::shared_ptr<ModulationLinkModel>> links;
};
} // namespace Tolvane

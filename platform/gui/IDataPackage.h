#pragma once

#include "platform/gui/CBaseObject.h"

#include <string>
#include <vector>

namespace Vgui
{
/** Data carried by a drop: the operating system's file drops (paths) or text. */
class IDataPackage : public CBaseObject
{
public:
    enum Type : std::int32_t
    {
        kFilePath = 0,
        kText = 1,
        kError = -1,
    };
    [[nodiscard]] virtual std::uint32_t getCount() const = 0;
    [[nodiscard]] virtual Type getDataType(std::uint32_t index) const = 0;
    /** The item's text (a path for kFilePath); empty with kError outside the range. */
    [[nodiscard]] virtual std::string getData(std::uint32_t index, Type& type) const = 0;
};

/** A package of file paths (an OS file drop). */
class FilesDataPackage : public IDataPackage
{
public:
    explicit FilesDataPackage(std::vector<std::string> paths) : paths(std::move(paths)) {}
    std::uint32_t getCount() const override { return static_cast<std::uint32_t>(paths.size()); }
    Type getDataType(std::uint32_t index) const override { return index < paths.size() ? kFilePath : kError; }
    std::string getData(std::uint32_t index, Type& type) const override
    {
        type = getDataType(index);
        return index < paths.size() ? paths[index] : std::string();
    }

private:
    std::vector<std::string> paths;
};
} // namespace Vgui

#pragma once

#include <optional>
#include <string>
#include <vector>

namespace Vgui
{
/** The process's own font registry: fonts registered from files or bytes, found by family
    without regard to case. A family that is not registered falls back to the default sans
    (the bundled DejaVu Sans once registered), so a look-up never gives "no font": skins name
    fonts such as "arial" that Linux rarely has. Main thread only. */
class FontRegistry
{
public:
    /** The family every unknown name falls back to. */
    static constexpr const char* defaultSansFamily = "DejaVu Sans";

    [[nodiscard]] static FontRegistry& instance();

    /** Registers a TrueType file; the family comes from its name table. False when it cannot be
        read, is not a TrueType font, or the backend refuses it. */
    bool registerFile(const std::string& path);
    /** Registers TrueType bytes held in memory; nothing is written to disk. */
    bool registerData(const std::string& bytes);

    /** The registered family matching name without regard to case, after one leading "@" is
        stripped; the default sans otherwise. */
    [[nodiscard]] std::string resolveFamily(const std::string& name) const;
    /** True when name (after the "@") is a registered family. */
    [[nodiscard]] bool isRegistered(const std::string& name) const;
    [[nodiscard]] const std::vector<std::string>& families() const noexcept { return registered; }

    /** The family name of TrueType/OpenType bytes (name id 1, Unicode or Mac Roman), or none
        when the bytes are not a font or hold no family name. Bounds-checked: any bytes are safe. */
    [[nodiscard]] static std::optional<std::string> readFamilyName(const std::string& bytes);

private:
    std::vector<std::string> registered;
};
} // namespace Vgui

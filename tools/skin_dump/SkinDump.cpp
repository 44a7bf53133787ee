#include "tools/skin_dump/SkinDump.h"

#include "kernel/Executionner.h"
#include "ui/toolkit/GuiProperties.h"

#include <charconv>
#include <ostream>

namespace Tolvane
{
namespace
{
constexpr const char* usage = R"(Usage: skin-dump <folder|zip> [--scale X] [--prefix P] key...
Loads a skin and prints what the typed look-ups give for each full key ("Class.property"):
  key: text="..." int=N float=F bool=B color=R,G,B,A point=X,Y align=A font=NAME,SIZE,STYLE
A key that is absent prints "key: absent". Fonts are resolved without a graphics backend.
)";
} // namespace

int runSkinDump(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    std::string skin, prefix;
    float scale = 1.f;
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < args.size(); ++i)
    {
        const std::string& a = args[i];
        if (a == "-h" || a == "--help")
        {
            out << usage;
            return 0;
        }
        if (a == "--scale" || a == "--prefix")
        {
            if (i + 1 >= args.size())
            {
                err << "skin-dump: " << a << " expects a value\n";
                return 2;
            }
            const std::string& v = args[++i];
            if (a == "--prefix")
                prefix = v;
            else
            {
                const auto r = std::from_chars(v.data(), v.data() + v.size(), scale);
                if (r.ec != std::errc() || r.ptr != v.data() + v.size() || !(scale > 0) || scale > 16)
                {
                    err << "skin-dump: --scale expects a number above 0 and at most 16, got \"" << v << "\"\n";
                    return 2;
                }
            }
        }
        else if (!a.empty() && a[0] == '-')
        {
            err << "skin-dump: unknown option \"" << a << "\"\n";
            return 2;
        }
        else if (skin.empty())
            skin = a;
        else
            keys.push_back(a);
    }
    if (skin.empty())
    {
        err << "skin-dump: a skin folder or .zip archive is required\n" << usage;
        return 2;
    }
    const std::string folder = resolveSkinFolder(skin);
    if (folder.empty())
    {
        err << "skin-dump: \"" << skin << "\" is neither a folder nor a readable .zip archive\n";
        return 1;
    }
    GuiProperties::setScale(prefix, scale);
    GuiProperties::setSkinFolder(folder);
    struct Teardown
    {
        ~Teardown() { IExecutionner::releaseAll(); }
    } teardown;
    auto* s = GuiProperties::instance();
    for (const auto& key : keys)
    {
        const auto& table = s->getTable();
        if (table.find(key) == table.end())
        {
            out << key << ": absent\n";
            continue;
        }
        const Vgui::CColor c = s->getColor(key, Vgui::kMagentaCColor);
        const Vgui::CPoint p = s->getPoint(key, {});
        out << key << ": text=\"" << s->getString(key) << "\" int=" << s->getInt(key, 0) << " float=" << s->getFloat(key, 0)
            << " bool=" << (SkinValues::parseBool(s->getString(key)).has_value() ? (s->getBool(key, false) ? "true" : "false") : "none")
            << " color=" << int(c.red) << "," << int(c.green) << "," << int(c.blue) << "," << int(c.alpha) << " point=" << p.x
            << "," << p.y << " align=" << static_cast<int>(s->getAlignment(key, Vgui::kLeftText));
        const auto spec = SkinValues::parseFontSpec(s->getString(key), scale);
        out << " font=" << spec.name << "," << spec.size << "," << spec.style << "\n";
    }
    return out.good() ? 0 : 1;
}
} // namespace Tolvane

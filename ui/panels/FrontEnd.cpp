#include "ui/panels/FrontEnd.h"

#include "engine/content/FileSystem.h"
#include "kernel/AlertBoxes.h"
#include "ui/panels/PanelScript.h"
#include "ui/toolkit/EditableText.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <unordered_set>

namespace Znt
{
namespace
{
/** Text after the last "." of the last path component, dot included; empty when none. */
std::string extensionOf(const std::string& name)
{
    const auto slash = name.find_last_of('/');
    const auto dot = name.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    return name.substr(dot);
}

std::string stemOf(const std::string& name)
{
    const auto slash = name.find_last_of('/');
    std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    const auto dot = base.find_last_of('.');
    return dot == std::string::npos ? base : base.substr(0, dot);
}

/** Placeholder of the audio and MIDI configuration button (its panel comes with its own issue). */
class IoPopupButton : public Vgui::CControl
{
public:
    IoPopupButton() : Vgui::CControl(Vgui::CRect(0, 0, 1, 1)) {}
};

/** Reads the skin files of one content within the front end's limits, and keeps the first
    refusal for the one "Skin" box. */
class SkinReader
{
public:
    explicit SkinReader(FileSystem& source) : fileSystem(source) {}

    /** The whole file (inflated when asked), or "" when it is missing or refused. Its stated
        size is judged and charged before anything is read or inflated (a read that then fails
        has cost its inflation too); bytes read past it are judged again. */
    std::string read(std::string path, bool inflate, const char* kind)
    {
        FileSystem::normalizePath(path);
        const std::int64_t stated = fileSystem.statedSize(path);
        const std::uint64_t charged = stated > 0 ? static_cast<std::uint64_t>(stated) : 0;
        if (!admitBytes(path, charged, kind))
            return {};
        bytesRead += charged;
        std::string bytes = fileSystem.readWholeFile(path, inflate);
        if (bytes.size() > charged)
        {
            bytesRead -= charged;
            if (!admitBytes(path, bytes.size(), kind))
            {
                bytesRead += charged;
                return {};
            }
            bytesRead += bytes.size();
        }
        return bytes;
    }

    /** Whether an image may still be decoded: a PNG's header states its size, which is charged
        to the pixel budget before any decoding. Bytes that are no PNG decode to nothing. */
    bool admitImage(const std::string& path, const std::string& bytes)
    {
        static constexpr unsigned char signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        if (bytes.size() < 24 || bytes.compare(0, 8, reinterpret_cast<const char*>(signature), 8) != 0
            || bytes.compare(12, 4, "IHDR") != 0)
            return true;
        const auto be32 = [&](std::size_t at) {
            std::uint64_t v = 0;
            for (std::size_t i = 0; i < 4; ++i)
                v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
            return v;
        };
        const std::uint64_t width = be32(16), height = be32(20), pixels = width * height;
        if (pixels > ZntFrontEndPluginUI::kMaxSkinPixels - pixelsHeld)
            return refuse("bitmap", path,
                          "it is " + std::to_string(width) + " x " + std::to_string(height) +
                              " pixels, which would take the skin past the " +
                              std::to_string(ZntFrontEndPluginUI::kMaxSkinPixels) + " pixels its bitmaps may hold (" +
                              std::to_string(pixelsHeld) + " held already)");
        pixelsHeld += pixels;
        return true;
    }

    [[nodiscard]] const std::string& firstRefusal() const noexcept { return refusal; }
    /** Says why a file that was read is of no use (a font that cannot be registered). */
    void refuseRead(const char* kind, const std::string& path, const std::string& why) { (void)refuse(kind, path, why); }

private:
    bool admitBytes(const std::string& path, std::uint64_t size, const char* kind)
    {
        if (size > ZntFrontEndPluginUI::kMaxSkinFileBytes)
            return refuse(kind, path,
                          "it is " + std::to_string(size) + " bytes, more than the " +
                              std::to_string(ZntFrontEndPluginUI::kMaxSkinFileBytes) + " one skin file may");
        if (size > ZntFrontEndPluginUI::kMaxSkinBytes - bytesRead)
            return refuse(kind, path,
                          "it would take the skin past the " + std::to_string(ZntFrontEndPluginUI::kMaxSkinBytes) +
                              " bytes its files may take in all (" + std::to_string(bytesRead) + " read already)");
        return true;
    }

    bool refuse(const char* kind, const std::string& path, const std::string& why)
    {
        if (refusal.empty())
            refusal = std::string("the ") + kind + " \"" + path + "\" of \"" + fileSystem.getPath() + "\" is refused: " + why;
        return false;
    }

    FileSystem& fileSystem;
    std::uint64_t bytesRead = 0;
    std::uint64_t pixelsHeld = 0;
    std::string refusal;
};

std::function<Vgui::CView*(FrontEndHost*)>& configurationButtonFactory()
{
    static std::function<Vgui::CView*(FrontEndHost*)> factory;
    return factory;
}
} // namespace

duk_context* FrontEndHost::getScriptContext()
{
    DukglueContextOwner* owner = getScriptOwner();
    return owner != nullptr ? owner->getContext() : nullptr;
}

std::string FrontEndHost::evaluate(const std::string& text)
{
    DukglueContextOwner* owner = getScriptOwner();
    return owner != nullptr ? owner->evaluate(text) : std::string();
}

// Listener ----

void CustomPluginUiListener::valueChanged(Vgui::CControl* control)
{
    const std::int32_t tag = control->getTag();
    // A tag a script made up (new Knob("k", 99999)) never reaches the engine.
    if (tag < 0 || tag >= engine->getNumParameters())
        return;
    engine->setParameterAutomated(tag, control->getValue());
}

void FrontEndHost::beginParameterEdit(std::int32_t index)
{
    (void)evaluate("beginEdit(" + std::to_string(index) + ")");
}

void FrontEndHost::endParameterEdit(std::int32_t) {}

void CustomPluginUiListener::controlBeginEdit(Vgui::CControl* control)
{
    const std::int32_t tag = control->getTag();
    // The engine's begin of an edit runs the script's "beginEdit(" itself, before the host hears.
    if (tag >= 0 && tag < engine->getNumParameters())
        engine->beginParameterEdit(tag);
    else
        (void)engine->evaluate("beginEdit(" + std::to_string(tag) + ")");
}

void CustomPluginUiListener::controlEndEdit(Vgui::CControl* control)
{
    const std::int32_t tag = control->getTag();
    (void)engine->evaluate("endEdit(" + std::to_string(tag) + ")");
    if (tag >= 0 && tag < engine->getNumParameters())
        engine->endParameterEdit(tag);
}

// Front end ----

ZntFrontEndPluginUI::ZntFrontEndPluginUI(Vgui::IControlListener* listener, FrontEndHost* e, std::string script)
    : CustomPluginUI(listener, e, e->getMainTimer()), engine(e), initialScript(std::move(script))
{
    setHeap(engine->getScriptContext());
    subscriptions.subscribe(engine->getParameterChangedEvent(),
                            [this](int index, float value) { pushParameter(index, value); });
    subscriptions.subscribe(engine->getPresetLoadedEvent(), [this] { presetChanged(); });
}

ZntFrontEndPluginUI::~ZntFrontEndPluginUI() { subscriptions.unsubscribeAll(); }

void ZntFrontEndPluginUI::collect()
{
    if (duk_context* ctx = engine->getScriptContext())
    {
        duk_gc(ctx, 0);
        duk_gc(ctx, 0);
    }
}

void ZntFrontEndPluginUI::setWindow(duk_context* ctx, ZntFrontEndPluginUI* frontEnd)
{
    if (ctx == nullptr)
        return;
    duk_gc(ctx, 0);
    duk_gc(ctx, 0);
    Tolvane::Script::pushPanelItem(ctx, frontEnd);
    duk_put_global_string(ctx, "window");
}

void ZntFrontEndPluginUI::loadFromFileSystem(FileSystem* fileSystem, const std::string& folder)
{
    setOwner(this);
    if (fileSystem == nullptr)
        return;
    Tolvane::GuiProperties* store = Tolvane::GuiProperties::instance();
    SkinReader reader(*fileSystem);
    const auto inFolder = [&folder](const std::string& name) { return folder.empty() ? name : folder + "/" + name; };
    std::vector<std::string> entries;
    fileSystem->enumerateFiles([&entries](const std::string& path) { entries.push_back(path); }, folder, 0);
    // Many keys may name one bitmap: it is read and decoded once. (Names that differ only in
    // case may name one file or two, as the file system decides: each is tried until the store
    // holds the bitmap, which it keeps without regard to case.)
    std::unordered_set<std::string> bitmapsSeen;
    for (const std::string& entry : entries)
    {
        if (extensionOf(entry) != ".properties" || !acceptPropertiesFile(stemOf(entry)))
            continue;
        Tolvane::PropertiesLoader loader;
        loader.loadText(reader.read(inFolder(entry), true, "skin text"));
        // In one order, so the same bitmaps fit the limits in every run.
        std::vector<std::string> bitmaps;
        for (const auto& [key, value] : loader.getTable())
            if (extensionOf(value) == ".png")
                bitmaps.push_back(value);
        std::sort(bitmaps.begin(), bitmaps.end());
        for (const std::string& value : bitmaps)
        {
            if (!bitmapsSeen.insert(value).second || store->cachedBitmap(value) != nullptr)
                continue;
            const std::string path = inFolder(Tolvane::GuiProperties::getBitmapPrefix() + value);
            const std::string bytes = reader.read(path, false, "bitmap");
            if (!bytes.empty() && reader.admitImage(path, bytes)
                && store->bitmapFromMemory(value, bytes.data(), static_cast<std::uint32_t>(bytes.size())) == nullptr
                && store->isBitmapLeftOut(value))
                reader.refuseRead("bitmap", path,
                                  "the bitmaps of every instance's skin would hold more than " +
                                      std::to_string(store->getBitmapBudget() >> 20) + " MiB decoded");
        }
        store->merge(loader);
    }
    std::vector<std::string> fonts;
    fileSystem->enumerateFiles([&fonts](const std::string& path) { fonts.push_back(path); }, folder + "/fonts", 0);
    for (const std::string& font : fonts)
        if (extensionOf(font) == ".ttf")
        {
            const std::string path = folder + "/fonts/" + font;
            // Once the store made a font, none registers: only a refusal before that is the file's.
            if (const std::string bytes = reader.read(path, false, "font");
                !bytes.empty() && !store->registerFontData(stemOf(font), bytes) && store->fontCacheSize() == 0)
                reader.refuseRead("font", path, "it cannot be registered as a font (its text is drawn in the default sans)");
        }
    // What the skin refused (a file past the limits above) and what the content refused (an
    // archive whose entries overlap, an entry inflating past its limits) is said once; the skin
    // goes on without it.
    std::string damage = reader.firstRefusal();
    if (const std::string refused = fileSystem->getDamage(); !refused.empty() && refused != damage)
        damage += (damage.empty() ? "" : "; ") + refused;
    if (!damage.empty())
        Tolvane::showAlert("Skin", "Part of the skin cannot be read: " + damage, 0, false);
}

std::int32_t ZntFrontEndPluginUI::computeParameterTag(const picojson::value& json)
{
    const picojson::value* p = Tolvane::Json::find(json, "parameter");
    if (p == nullptr)
        return -1;
    if (p->is<std::int64_t>())
        return static_cast<std::int32_t>(p->get<std::int64_t>());
    if (p->is<std::string>())
        return engine->findParameterIndex(p->get<std::string>());
    return -1;
}

float ZntFrontEndPluginUI::getParameterDefault(std::int32_t tag) { return engine->getParameterDefault(tag); }

std::int32_t ZntFrontEndPluginUI::getNumParameters() { return engine->getNumDefinedParameters(); }

void ZntFrontEndPluginUI::initFromJson(const std::string& name, const picojson::value& json)
{
    DukglueContextOwner* scripts = engine->getScriptOwner();
    const bool javascript = engine->hasJavascriptSupport() && scripts != nullptr && scripts->getContext() != nullptr;
    if (javascript)
        for (FileSystem* fileSystem : engine->getExpansionFileSystems())
            if (fileSystem != nullptr)
                scripts->runAllScriptsInFolder(*fileSystem, "ui/scripts/", -1);
    getStrategy().setEnabled(false);
    if (javascript)
    {
        // The hooks called on the skin's behalf at each edit's begin and end and at closing are
        // optional: one the skin's scripts leave out is a function that does nothing (else each
        // gesture and each closing showed a "Script Error" box).
        (void)engine->evaluate("(function (g) { ['beginEdit', 'endEdit', 'whenClosed'].forEach(function (n) {"
                               " if (typeof g[n] !== 'function') g[n] = function () {}; }); })(this);");
        (void)engine->evaluate(initialScript);
    }
    // Size to the children: right and bottom become the largest child edge plus the smallest
    // child offset, measured from the root's own corner.
    if (getNbViews() > 0)
    {
        Vgui::CRect bounds = getView(0)->getViewSize();
        double minLeft = bounds.left, minTop = bounds.top;
        for (Vgui::CView* child : getChildren())
        {
            if (!child->isVisible())
                continue;
            const Vgui::CRect& r = child->getViewSize();
            bounds.unite(r);
            minLeft = std::min(minLeft, r.left);
            minTop = std::min(minTop, r.top);
        }
        Vgui::CRect r = getViewSize();
        r.right = r.left + bounds.right + minLeft;
        r.bottom = r.top + bounds.bottom + minTop;
        CustomContainer::setViewSize(r, true);
    }
    CustomPluginUI::initFromJson(name, json);
}

bool ZntFrontEndPluginUI::attached(Vgui::CView* parent)
{
    dropTarget = nullptr;
    refreshControls();
    return CustomPluginUI::attached(parent);
}

bool ZntFrontEndPluginUI::removed(Vgui::CView* parent)
{
    callHandler("whenClosed");
    (void)engine->evaluate("whenClosed()");
    collect();
    return CustomPluginUI::removed(parent);
}

void ZntFrontEndPluginUI::presetChanged()
{
    collect();
    // Text typed for the sound before (a name to save it under, a value) is not for this one: an
    // edit still open (the host restored a state under it) ends as Escape ends it, and Return
    // no longer takes it.
    if (Vgui::CFrame* f = getFrame())
        if (auto* edit = dynamic_cast<Tolvane::EditableText::MyTextEdit*>(f->getFocusView()))
            edit->platformEscapePressed();
    (void)engine->evaluate("if (window && window.notifyEvent) window.notifyEvent('whenPresetChanged')");
    refreshControls();
}

// Drops ----

bool ZntFrontEndPluginUI::onItemDropped(Vgui::IDataPackage* data, const Vgui::CPoint& where)
{
    dropTarget = dynamic_cast<Tolvane::CustomPanelItem*>(getViewAt(where, true, true));
    if (data == nullptr || data->getCount() == 0)
        return false;
    const auto each = [&](auto handler) {
        for (std::uint32_t i = 0; i < data->getCount(); ++i)
        {
            Vgui::IDataPackage::Type type;
            const std::string text = data->getData(i, type);
            handler(text, type);
        }
    };
    if (dynamic_cast<Tolvane::IDragable*>(data) != nullptr)
    {
        const auto* kinded = dynamic_cast<IDragKind*>(data);
        switch (kinded != nullptr ? kinded->getDragKind() : 0)
        {
        case 52:
            each([&](const std::string& t, Vgui::IDataPackage::Type type) {
                if (type == Vgui::IDataPackage::kFilePath)
                    fileDispatch(t, where);
            });
            break;
        case 55: each([&](const std::string& t, auto) { onDropProjectSample(t.c_str(), where); }); break;
        case 56: each([&](const std::string& t, auto) { onDropProjectMultiSample(t.c_str(), where); }); break;
        case 53: each([&](const std::string& t, auto) { onDropRegion(t.c_str(), where); }); break;
        default: return false;
        }
        return true;
    }
    each([&](const std::string& t, Vgui::IDataPackage::Type type) {
        if (type == Vgui::IDataPackage::kFilePath)
            fileDispatch(t, where);
    });
    return true;
}

void ZntFrontEndPluginUI::fileDispatch(const std::string& path, const Vgui::CPoint& where)
{
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec))
    {
        onDropFolder(path.c_str(), where);
        return;
    }
    const std::string ext = extensionOf(path);
    if (ext == ".wav" || ext == ".WAV")
        onDropWaveFile(path.c_str(), where);
    else if (ext == ".flac" || ext == ".FLAC")
        onDropFlacFile(path.c_str(), where);
    else
        onDropFile(path.c_str(), where);
}

void ZntFrontEndPluginUI::callDropTarget(const char* handler, const char* text)
{
    if (dropTarget == nullptr)
        return;
    dropTarget->callHandler(handler, std::string(text != nullptr ? text : ""));
}

void ZntFrontEndPluginUI::onDropFolder(const char* path, const Vgui::CPoint&) { callDropTarget("whenDropFolder", path); }
void ZntFrontEndPluginUI::onDropFile(const char* path, const Vgui::CPoint&) { callDropTarget("whenDropFile", path); }
void ZntFrontEndPluginUI::onDropWaveFile(const char* path, const Vgui::CPoint&)
{
    callDropTarget("whenDropSampleFile", path);
}
void ZntFrontEndPluginUI::onDropFlacFile(const char* path, const Vgui::CPoint&)
{
    callDropTarget("whenDropSampleFile", path);
}
void ZntFrontEndPluginUI::onDropProjectSample(const char* reference, const Vgui::CPoint&)
{
    callDropTarget("whenDropProjectSample", reference);
}
void ZntFrontEndPluginUI::onDropProjectMultiSample(const char* reference, const Vgui::CPoint&)
{
    callDropTarget("whenDropProjectMultiSample", reference);
}
void ZntFrontEndPluginUI::onDropRegion(const char* reference, const Vgui::CPoint&)
{
    callDropTarget("whenDropRegion", reference);
}

ZntFrontEndPluginUI* ZntFrontEndPluginUI::build(FrontEndHost* engine, Vgui::CViewContainer* editor,
                                                Vgui::IControlListener* listener, const std::string& initialScript)
{
    if (engine == nullptr || !engine->hasProject())
        return nullptr;
    auto* frontEnd = new ZntFrontEndPluginUI(listener, engine, initialScript);
    if (engine->hasJavascriptSupport())
        setWindow(engine->getScriptContext(), frontEnd);
    frontEnd->loadFromFileSystem(engine->getMainFileSystem(), "ui");
    for (FileSystem* fileSystem : engine->getExpansionFileSystems())
        if (fileSystem != nullptr)
            frontEnd->loadFromFileSystem(fileSystem, "ui");
    frontEnd->initFromJson("ui", picojson::value());
    if (editor != nullptr)
        editor->addView(frontEnd);
    return frontEnd;
}

// Front-end editor ----

FrontEndEditor::FrontEndEditor(FrontEndHost* e) : listener(e), engine(e) {}

FrontEndEditor::~FrontEndEditor()
{
    if (duk_context* ctx = engine->getScriptContext())
        ScriptBinding::invalidateNativeObject(ctx, this);
}

bool FrontEndEditor::attached(Vgui::CView* parent)
{
    const bool result = ScrollingContainer::attached(parent);
    frontEnd = ZntFrontEndPluginUI::build(engine, this, &listener, "main();");
    if (frontEnd != nullptr)
    {
        // The content's skin, merged while the front end was built, may style this view too
        // (hidden bars while the front end fits): at the first opening it came after this
        // view's construction.
        applyClassSkin();
        setViewSize(frontEnd->getViewSize(), true);
        setMouseableArea(frontEnd->getViewSize());
        // A skin without "workspaceSize" would leave the panel in an empty scrolled area.
        const Vgui::CRect& area = getContainerSize();
        if (area.getWidth() < frontEnd->getWidth() || area.getHeight() < frontEnd->getHeight())
            setContainerSize(Vgui::CRect(0, 0, std::max(area.getWidth(), frontEnd->getWidth()),
                                         std::max(area.getHeight(), frontEnd->getHeight())));
        if (engine->canHostDo("isZntHost") != 0)
        {
            configurationButton = configurationButtonFactory() ? configurationButtonFactory()(engine) : new IoPopupButton();
            if (configurationButton != nullptr)
                addView(configurationButton);
        }
    }
    return result;
}

bool FrontEndEditor::removed(Vgui::CView* parent)
{
    if (frontEnd != nullptr)
    {
        getContent()->removeView(std::exchange(frontEnd, nullptr), true);
    }
    const bool result = ScrollingContainer::removed(parent);
    if (duk_context* ctx = engine->getScriptContext())
        ZntFrontEndPluginUI::setWindow(ctx, nullptr);
    return result;
}

void FrontEndEditor::setConfigurationButtonFactory(std::function<Vgui::CView*(FrontEndHost*)> factory)
{
    configurationButtonFactory() = std::move(factory);
}

// Engine editor ----

EngineEditor::EngineEditor(Tolvane::VstPlugin* plugin, FrontEndHost* e) : VstEditor(plugin), engine(e) {}

bool EngineEditor::open(void* parentWindow)
{
    if (!VstEditor::open(parentWindow))
        return false;
    frontEndEditor = new FrontEndEditor(engine);
    getFrame()->addView(frontEndEditor);
    // Where the frame is larger than the front end, it shows the front end's own background.
    const Vgui::CColor background =
        Tolvane::GuiProperties::templatedColor(frontEndEditorClassName, "backgroundColor", Vgui::kTransparentCColor);
    if (background.alpha == 255)
    {
        getFrame()->setBackgroundColor(background);
        getFrame()->setTransparency(false);
    }
    frameSizeChanged();
    return true;
}

void EngineEditor::frameSizeChanged()
{
    Vgui::CFrame* frame = getFrame();
    if (frontEndEditor == nullptr || frame == nullptr)
        return;
    const ZntFrontEndPluginUI* frontEnd = frontEndEditor->getFrontEnd();
    const Vgui::CRect content = frontEnd != nullptr ? frontEnd->getViewSize() : frontEndEditor->getContainerSize();
    const Vgui::CCoord w = std::min(frame->getWidth(), content.getWidth());
    const Vgui::CCoord h = std::min(frame->getHeight(), content.getHeight());
    const Vgui::CCoord x = std::floor((frame->getWidth() - w) / 2);
    const Vgui::CCoord y = std::floor((frame->getHeight() - h) / 2);
    const Vgui::CRect place(x, y, x + w, y + h);
    frontEndEditor->setViewSize(place, true);
    frontEndEditor->setMouseableArea(place);
    frame->invalid();
}

void EngineEditor::close()
{
    // The front end closes while the frame is whole: "whenClosed", "whenRemoved", then
    // "window" becomes null, before the window goes.
    if (frontEndEditor != nullptr && getFrame() != nullptr)
        getFrame()->removeView(frontEndEditor, true);
    frontEndEditor = nullptr;
    VstEditor::close();
}
} // namespace Znt

#include "ui/panels/CustomWaveformDisplayer.h"

#include "ui/panels/EngineItemHost.h"
#include "ui/panels/WaveformItemProvider.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Znt
{
namespace
{
using Tolvane::GuiProperties;

std::int32_t clampToInt32(std::uint64_t n)
{
    return static_cast<std::int32_t>(std::min<std::uint64_t>(n, std::numeric_limits<std::int32_t>::max()));
}
} // namespace

// Skin records ----

CustomWaveformDisplayer::CustomCurveDisplayerProperties::CustomCurveDisplayerProperties(const Tolvane::Named& item,
                                                                                        const std::string& variantText)
{
    const std::string& cls = item.getClassName();
    const bool plain = variantText == Tolvane::VARIANT_NONE;
    // A variant's key falls back to the plain key's value.
    const auto k = [&](const char* key) { return plain ? std::string(key) : key + ("." + variantText); };
    const auto colour = [&](const char* key) {
        const Vgui::CColor p = GuiProperties::templatedColor(cls, key, Vgui::kTransparentCColor);
        return plain ? p : GuiProperties::templatedColor(cls, k(key), p);
    };
    const auto integer = [&](const char* key, std::int32_t def) {
        const std::int32_t p = GuiProperties::templatedInt(cls, key, def);
        return plain ? p : GuiProperties::templatedInt(cls, k(key), p);
    };
    const auto real = [&](const char* key, float def) {
        const float p = GuiProperties::templatedFloat(cls, key, def);
        return plain ? p : GuiProperties::templatedFloat(cls, k(key), p);
    };
    const double scale = GuiProperties::getScale();
    curveColor = colour("curveColor");
    fillColor = colour("fillColor");
    fillColorGradientEnd = colour("fillColorGradientEnd");
    fillWithGradient = GuiProperties::templatedBool(cls, "fillWithGradient", false);
    uniformGradient = GuiProperties::templatedBool(cls, "uniformGradient", false);
    gradientRandomization = GuiProperties::templatedFloat(cls, "gradientRandomization", 0.0f);
    curveLineWidth = integer("curveLineWidth", 1) * scale;
    horizontalAxisColor = colour("horizontalAxisColor");
    horizontalAxisValue = real("horizontalAxisValue", 0.0f);
    verticalAxisColor = colour("verticalAxisColor");
    verticalAxisValue = real("verticalAxisValue", 0.0f);
    axisLineWidth = integer("axisLineWidth", 1) * scale;
    playHeadColor = Vgui::CColor{255, 255, 255, 255};
    gridLineWidth = real("gridLineWidth", 1.0f) * scale;
    const Vgui::CPoint grid = GuiProperties::templatedPoint(cls, "gridSize", {0, 0});
    gridSize = plain ? grid : GuiProperties::templatedPoint(cls, k("gridSize"), grid);
    gridColor = colour("gridColor");
    const bool frame = GuiProperties::templatedBool(cls, "drawGridFrame", false);
    drawGridFrame = plain ? frame : GuiProperties::templatedBool(cls, k("drawGridFrame"), frame);
    drawAntialiased = GuiProperties::templatedBool(cls, "drawAntialiased", false);
}

// Life ----

CustomWaveformDisplayer::CustomWaveformDisplayer(const char* className)
    : CustomZntItemWithStateWatch(Vgui::CRect(0, 0, 1, 1))
{
    setClassName(className != nullptr ? className : "");
    markLoose();
    adapter.setSource(&channelProvider);
    setDisplayProvider(&adapter);
    minY = -1.0f;
    maxY = 1.0f;
}

CustomWaveformDisplayer::~CustomWaveformDisplayer()
{
    unsubscribeAll();
    displayProvider = nullptr; // no redraw request from a view on its way out
    dropModuleProvider();
}

Vgui::CView* CustomWaveformDisplayer::init(const picojson::value& json, const std::string& name,
                                           const std::string& className, Tolvane::CustomPluginUI* owner)
{
    CustomZntItemWithStateWatch::init(json, name, className, owner);
    const Vgui::CRect r = getRect();
    setViewSize(r, true);
    setMouseableArea(r);
    setHoverEnabled(getBool("hasHover", true));
    activeAreaColor = getColor("activeAreaColor", Vgui::kTransparentCColor);
    nameFont = Vgui::owned(Tolvane::CustomPanelItem::getFont("waveformName.font", nullptr));
    nameRect = getKeyRect("waveformName", Vgui::CRect(0, 0, 0, 0));
    playHeadColor = getColor("playHeadColor", Vgui::kTransparentCColor);
    nameColor = getColor("waveformName.color", Vgui::kTransparentCColor);
    nameAlign = getAlignment("waveformName.align", Vgui::kLeftText);
    forceMonoDisplay = getBool("forceMonoDisplay", false);
    editLoopPoints = getBool("editLoopPoints", true);
    drawPositiveAndNegativePeaks = getBool("drawPositiveAndNegativePeaks", true);
    readCanvas();
    setPersistenceAmount(getFloat("persistenceAmount", 0.0f));
    invalidateBuffer();
    return this;
}

void CustomWaveformDisplayer::readCanvas()
{
    const Vgui::CRect view = getViewSize();
    const Vgui::CRect canvas = getKeyRect("canvasSize", Vgui::CRect(0, 0, view.getWidth(), view.getHeight()));
    const Vgui::CPoint inset = getPoint("offset", {0, 0});
    left = canvas.left + inset.x;
    top = canvas.top + inset.y;
    right = canvas.right - inset.x;
    bottom = canvas.bottom - inset.y;
}

bool CustomWaveformDisplayer::attached(Vgui::CView* parent)
{
    const bool result = CustomZntItemWithStateWatch::attached(parent);
    readCanvas();
    adapter.setWidth(static_cast<std::uint64_t>(std::max(getCanvasWidth(), 0)));
    viewport.fit(channelProvider.getNumSamples());
    // A waveform a script wrote into the item's own provider survives re-attachment.
    if (!(moduleProvider && sampleSource.empty()))
        rebuild();
    return result;
}

bool CustomWaveformDisplayer::removed(Vgui::CView* parent)
{
    const bool result = CustomZntItemWithStateWatch::removed(parent);
    rebuild(); // detached: only drops the module provider
    return result;
}

void CustomWaveformDisplayer::refresh()
{
    if (moduleProvider)
        if (Tolvane::ISampleDataProviderInterface* source = findSource())
            moduleProvider->setRevision(source->getDataVersion());
    invalidateBuffer();
    CustomPanelItem::refresh();
}

void CustomWaveformDisplayer::onPresetAboutToLoad()
{
    if (!sampleSource.empty())
        dropModuleProvider();
}

void CustomWaveformDisplayer::onPresetLoaded()
{
    // What a script wrote into the item's own waveform stays, as it does across re-attachment.
    if (!(moduleProvider && sampleSource.empty()))
        rebuild();
}

// Source and provider ----

Tolvane::ISampleDataProviderInterface* CustomWaveformDisplayer::findSource()
{
    if (sampleSource.empty())
        return this;
    EngineItemHost* host = getEngineHost();
    return host != nullptr ? host->findSampleSource(sampleSource) : nullptr;
}

void CustomWaveformDisplayer::dropModuleProvider()
{
    channelProvider.setSource(nullptr, 1);
    moduleProvider.reset();
}

void CustomWaveformDisplayer::rebuild()
{
    dropModuleProvider();
    if (!isAttached())
        return;
    Tolvane::ISampleDataProviderInterface* source = findSource();
    if (source != nullptr && currentWaveform >= 0 && currentWaveform < source->getNumWaveforms())
    {
        moduleProvider = source->getWaveformProvider(currentWaveform, std::max(getCanvasWidth(), 0), 1);
        waveformName = source->getWaveformName(currentWaveform);
        const std::int32_t channels = !moduleProvider || forceMonoDisplay ? 1 : std::max(moduleProvider->getNumChannels(), 1);
        channelProvider.setSource(moduleProvider.get(), channels);
        viewport.fit(channelProvider.getNumSamples());
    }
    const std::int32_t polarity = moduleProvider ? moduleProvider->getPolarity() : 2;
    minY = getFloat("minY", polarity == 0 ? 0.0f : -1.0f);
    maxY = getFloat("maxY", polarity == 1 ? 0.0f : 1.0f);
    activeAreaStep();
    invalidateBuffer();
}

// Script members ----

void CustomWaveformDisplayer::setScroll(float v)
{
    scroll = v;
    viewport.setScroll(channelProvider.getNumSamples(), v);
    activeAreaStep();
    invalidateBuffer();
}

void CustomWaveformDisplayer::setZoom(float z)
{
    zoom = z;
    viewport.setZoom(channelProvider.getNumSamples(), z);
    activeAreaStep();
    invalidateBuffer();
}

void CustomWaveformDisplayer::setScalingFactor(float f)
{
    verticalScale = f;
    invalidateBuffer();
}

void CustomWaveformDisplayer::setSampleSource(const std::string& name)
{
    sampleSource = name;
    rebuild();
}

void CustomWaveformDisplayer::setCurrentWaveform(std::int32_t index)
{
    currentWaveform = index;
    rebuild();
}

std::int32_t CustomWaveformDisplayer::getSourceWaveformCount()
{
    Tolvane::ISampleDataProviderInterface* source = findSource();
    return source != nullptr ? source->getNumWaveforms() : 0;
}

std::string CustomWaveformDisplayer::getSourceWaveformName(std::int32_t index)
{
    Tolvane::ISampleDataProviderInterface* source = findSource();
    return source != nullptr ? source->getWaveformName(index) : std::string();
}

void CustomWaveformDisplayer::writeSample(std::int32_t channel, std::int32_t index, float value)
{
    if (!moduleProvider || channel < 0 || channel >= moduleProvider->getNumChannels() || index < 0)
        return;
    moduleProvider->setSample(channel, static_cast<std::uint64_t>(index), value);
    invalidateBuffer();
}

float CustomWaveformDisplayer::readSample(std::int32_t channel, std::int32_t index)
{
    if (!moduleProvider || channel < 0 || index < 0)
        return 0.0f;
    const std::int32_t channels = moduleProvider->getNumChannels();
    if (channel >= channels)
        return 0.0f;
    // Sample index of the given channel: its interleaved position in a multi-channel source.
    const std::uint64_t position = static_cast<std::uint64_t>(index) * static_cast<std::uint64_t>(std::max(channels, 1))
                                   + static_cast<std::uint64_t>(channel);
    if (position >= moduleProvider->getNumSamples())
        return 0.0f; // never a read past the provider's data
    return moduleProvider->getSample(position);
}

std::int32_t CustomWaveformDisplayer::shiftSamples()
{
    if (!moduleProvider)
        return 0;
    const std::int32_t before = moduleProvider->shiftSamples();
    invalidateBuffer();
    return before;
}

void CustomWaveformDisplayer::setActiveAreaStart(std::uint32_t start)
{
    activeStart = start;
    activeAreaStep();
}

void CustomWaveformDisplayer::setActiveAreaEnd(std::uint32_t end)
{
    activeEnd = end;
    activeAreaStep();
}

void CustomWaveformDisplayer::activeAreaStep()
{
    const WaveformViewport::ActiveArea area = viewport.activeArea(activeStart, activeEnd);
    activeAreaStart = area.startFraction;
    activeAreaEnd = area.endFraction;
    activeAreaVisible = area.visible;
    invalid();
}

std::int32_t CustomWaveformDisplayer::getNumModuleSamples()
{
    return moduleProvider ? clampToInt32(moduleProvider->getNumSamples()) : 0;
}

std::int32_t CustomWaveformDisplayer::toY(float value)
{
    const double y = valueToY(value);
    return std::isfinite(y) && std::abs(y) < 2147483647.0 ? static_cast<std::int32_t>(y) : 0;
}

std::int32_t CustomWaveformDisplayer::getSourceCurrentDeformer()
{
    Tolvane::ISampleDataProviderInterface* source = findSource();
    return source != nullptr ? source->getCurrentDeformer() : 0;
}

void CustomWaveformDisplayer::setSourceCurrentDeformer(std::int32_t index)
{
    if (Tolvane::ISampleDataProviderInterface* source = findSource())
        source->setCurrentDeformer(index);
}

std::int32_t CustomWaveformDisplayer::getSourceDeformerCount()
{
    Tolvane::ISampleDataProviderInterface* source = findSource();
    return source != nullptr ? source->getNumDeformers() : 0;
}

std::string CustomWaveformDisplayer::getSourceDeformerName(std::int32_t index)
{
    Tolvane::ISampleDataProviderInterface* source = findSource();
    return source != nullptr ? source->getDeformerName(index) : std::string();
}

void CustomWaveformDisplayer::deformStartAt(float x, float y)
{
    if (Tolvane::ISampleDataProviderInterface* source = findSource())
        (void)source->deformStart(x, y);
}

void CustomWaveformDisplayer::deformMoveTo(float x, float y)
{
    Tolvane::ISampleDataProviderInterface* source = findSource();
    if (source != nullptr && source->deformMove(x, y))
        invalidateBuffer();
}

void CustomWaveformDisplayer::deformEndAt(float x, float y)
{
    Tolvane::ISampleDataProviderInterface* source = findSource();
    if (source != nullptr && source->deformEnd(x, y))
        invalidateBuffer();
}

void CustomWaveformDisplayer::setPlayHead(std::int32_t position)
{
    if (position == playHead)
        return;
    playHead = position;
    invalid();
}

// The item's own sample data ----

std::int32_t CustomWaveformDisplayer::getNumWaveforms() { return getInt("numWaveforms", 0); }

std::unique_ptr<Tolvane::SampleProvider> CustomWaveformDisplayer::getWaveformProvider(int, int width, int)
{
    return std::make_unique<WaveformItemProvider>(width);
}

// Display ----

bool CustomWaveformDisplayer::drawsTwoPeakPasses()
{
    return drawPositiveAndNegativePeaks && moduleProvider && moduleProvider->getPolarity() == 2;
}

float CustomWaveformDisplayer::getSample(float x)
{
    if (passSource != nullptr && passSource->isDeforming())
        return passSource->getDeformedSample([this](float p) { return Visualizer::getSample(p); }, x);
    return Visualizer::getSample(x);
}

void CustomWaveformDisplayer::beginCurve()
{
    passSource = findSource();
    Visualizer::beginCurve();
}

void CustomWaveformDisplayer::endCurve()
{
    Visualizer::endCurve();
    passSource = nullptr;
}

const Tolvane::AbstractVectorBox::IProperties* CustomWaveformDisplayer::getProperties(Tolvane::SkinVariant::Variant variant) const
{
    return Tolvane::Named::Registry::instance()->getProperties<BoxProperties>(*this, *variant, "cp");
}

const Tolvane::TextBoxProperties* CustomWaveformDisplayer::getTextProperties(Tolvane::SkinVariant::Variant) const
{
    return Tolvane::Named::Registry::instance()->getProperties<TextProperties>(*this, Tolvane::VARIANT_NONE, "t");
}

const Tolvane::ICurveDisplayer::ICurveDisplayerProperties*
CustomWaveformDisplayer::getCurveProperties(Tolvane::SkinVariant::Variant variant) const
{
    return Tolvane::Named::Registry::instance()->getProperties<CustomCurveDisplayerProperties>(*this, *variant, "icp");
}

Tolvane::SkinVariant::Variant CustomWaveformDisplayer::getVariantName() const
{
    if (!getVariantText().empty())
        return CustomPanelItem::getItemVariant();
    if (Vgui::CControl::getValue() == 1.0f)
        return hovered ? &Tolvane::VARIANT_SELECTED_HOVER : &Tolvane::VARIANT_SELECTED;
    return hovered ? &Tolvane::VARIANT_HOVER : &Tolvane::VARIANT_NONE;
}

void CustomWaveformDisplayer::draw(Vgui::CDrawContext* context)
{
    Visualizer::draw(context);
    drawActiveArea(context);
    if (nameColor != Vgui::kTransparentCColor && !waveformName.empty())
    {
        context->setFontColor(nameColor);
        if (nameFont)
            context->setFont(nameFont.get());
        Vgui::CRect where = nameRect; // relative to the view, which a script may move
        where.offset(getViewSize().getTopLeft());
        context->drawString(waveformName, where, nameAlign, true);
    }
    if (playHeadColor != Vgui::kTransparentCColor)
    {
        const std::int32_t c = getPlayHeadColumn();
        if (c >= 0)
        {
            const Vgui::CRect view = getViewSize();
            const double x = std::round(view.left + c);
            context->setFrameColor(playHeadColor);
            context->setLineWidth(1);
            context->setLineStyle(Vgui::CLineStyle::kDashed);
            context->drawLine({x, std::round(view.top)}, {x, std::round(view.bottom)});
            context->setLineStyle(Vgui::CLineStyle::kSolid);
        }
    }
    setDirty(false);
}

// Mouse: everything goes to the script, in curve coordinates ----

Vgui::CPoint CustomWaveformDisplayer::toCurve(const Vgui::CPoint& where)
{
    const Vgui::CRect view = getViewSize();
    return {xToValue(true, where.x - view.left), yToValue(true, where.y - view.top)};
}

Vgui::CMouseEventResult CustomWaveformDisplayer::onMouseDown(Vgui::CPoint& where, const Vgui::CButtonState& buttons)
{
    const char* name = nullptr;
    if (isButtonAlone(buttons, Vgui::kRButton))
        name = "whenRightClick";
    else if (isPlainLeftButton(buttons))
        name = buttons.isDoubleClick() ? "whenDoubleClick" : "whenClick";
    if (name == nullptr)
        return Vgui::kMouseEventNotHandled;
    const Vgui::CPoint p = toCurve(where);
    callHandler(name, p.x, p.y);
    return Vgui::kMouseEventHandled;
}

Vgui::CMouseEventResult CustomWaveformDisplayer::onMouseMoved(Vgui::CPoint& where, const Vgui::CButtonState& buttons)
{
    if (!isPlainLeftButton(buttons))
        return Vgui::kMouseEventNotHandled;
    const Vgui::CPoint p = toCurve(where);
    callHandler("whenDrag", p.x, p.y);
    return Vgui::kMouseEventHandled;
}

Vgui::CMouseEventResult CustomWaveformDisplayer::onMouseUp(Vgui::CPoint& where, const Vgui::CButtonState& buttons)
{
    const char* name = nullptr;
    if (isButtonAlone(buttons, Vgui::kRButton))
        name = "whenRightRelease";
    else if (isPlainLeftButton(buttons))
        name = "whenRelease";
    if (name == nullptr)
        return Vgui::kMouseEventNotHandled;
    const Vgui::CPoint p = toCurve(where);
    callHandler(name, p.x, p.y);
    return Vgui::kMouseEventHandled;
}

// Loop-point handles ----

std::int32_t CustomWaveformDisplayer::samplePositionOf(float fraction)
{
    const double column = std::trunc(static_cast<double>(std::max(getCanvasWidth(), 0)) * static_cast<double>(fraction));
    const double p = std::trunc((column + static_cast<double>(adapter.getScrollOffset())) * adapter.getSamplesPerPixel());
    if (!(p > 0.0))
        return 0; // also a non-finite fraction
    return p < 2147483647.0 ? static_cast<std::int32_t>(p) : std::numeric_limits<std::int32_t>::max();
}

void CustomWaveformDisplayer::onActiveAreaStartChanged(float fraction)
{
    callHandler("whenActiveAreaStartChanged", samplePositionOf(fraction));
    activeAreaStep();
}

void CustomWaveformDisplayer::onActiveAreaEndChanged(float fraction)
{
    callHandler("whenActiveAreaEndChanged", samplePositionOf(fraction));
    activeAreaStep();
}
} // namespace Znt

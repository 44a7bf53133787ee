#pragma once

#include "kernel/SampleDataProvider.h"
#include "ui/panels/CustomPanelItem.h"
#include "ui/panels/CustomTextBox.h"
#include "ui/panels/CustomZntItem.h"
#include "ui/panels/DeformableVisualizer.h"
#include "ui/panels/SampleDisplayer.h"
#include "ui/panels/WaveformViewport.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Znt
{
/** The display layers under the "Waveform" item: a buffered curve of a sample provider with
    an active area, made a script panel item, under the deformable visualizer (persistence
    image sized to the view, "whenAttached" and "whenRemoved"). */
using WaveformDisplayControl =
    Tolvane::DeformableVisualizer<Tolvane::CustomPanelItemControl<Tolvane::CurveDisplayerWithActiveArea<&Tolvane::CustomClassName>>>;

/** "Waveform": one waveform of a source drawn as a peak curve across the canvas, with zoom and
    scroll, an active area (loop points), a play head and the waveform's name.

    The source is named by "sampleSource": empty for the item itself (its own provider, which
    scripts write and rotate; the skin's "numWaveforms" says whether it has one), "Instrument"
    for the engine's instrument, else a module uid; it must offer sample data. The source is
    looked up anew at every use; only the provider it made (the module provider) is kept, and
    replaced whenever the source, the waveform index, the attachment or (for a module source)
    the preset changes. Before a preset file loads a module's provider goes, since its module
    may go with it; the item's own provider stays.

    Mouse events are not interpreted: they go to the script's handlers ("whenClick",
    "whenDoubleClick", "whenRightClick", "whenDrag", "whenRelease", "whenRightRelease") with
    the pointer in curve coordinates (x 0..1 across the canvas, y the curve value); the
    layers' own handle and deformer dragging is not used.

    Reads out of range answer 0, and zoom and scroll keep the view inside its data model (see
    WaveformViewport). Main thread only. */
class CustomWaveformDisplayer : public CustomZntItemWithStateWatch<WaveformDisplayControl>, public Tolvane::ISampleDataProviderInterface
{
public:
    using Control = Tolvane::CurveDisplayerWithActiveArea<&Tolvane::CustomClassName>;
    using Visualizer = WaveformDisplayControl;
    using BoxProperties = Tolvane::CustomEditableVectorBox::CustomProperties;
    using TextProperties = Tolvane::CustomEditableVectorBox::CustomTextProperties;
    // The item's run-time skin class, not the control's template class.
    using Tolvane::CustomPanelItem::getClassName;
    using Tolvane::CustomPanelItem::getBitmap;

    /** The curve look of one item class and variant: colours, widths, axes and grid per
        variant (a variant's key falls back to the plain one); gradient, randomization and
        antialiasing for the item as a whole. Line widths are scaled by the skin scale. */
    struct CustomCurveDisplayerProperties : Tolvane::Named::NamedProperties, Tolvane::ICurveDisplayer::ICurveDisplayerProperties
    {
        CustomCurveDisplayerProperties(const Tolvane::Named& item, const std::string& variantText);
    };

    /** new Waveform(className). */
    explicit CustomWaveformDisplayer(const char* className);
    ~CustomWaveformDisplayer() override;

    /** Rectangle, canvas and skin keys, then the panel item and the preset watch. */
    Vgui::CView* init(const picojson::value& json, const std::string& name, const std::string& className,
                      Tolvane::CustomPluginUI* owner) override;
    /** The layers' attach (persistence image, "whenAttached"), the canvas again, the adapter
        fitted to it, then a rebuild (kept when the item's own provider holds what a script
        wrote). */
    bool attached(Vgui::CView* parent) override;
    /** The layers' removal ("whenRemoved", persistence image released), then the module
        provider goes. */
    bool removed(Vgui::CView* parent) override;
    /** Tells the module provider the source's revision, then redraws anew. */
    void refresh() override;

    /** A module source's provider is made anew; the item's own (a level history a script
        keeps) is no preset's and keeps what the script wrote. */
    void onPresetLoaded() override;
    void onPresetAboutToLoad() override;

    // Script members ----
    [[nodiscard]] float getScroll() const noexcept { return scroll; }
    void setScroll(float v);
    [[nodiscard]] float getZoom() const noexcept { return zoom; }
    void setZoom(float z);
    [[nodiscard]] float getScalingFactor() const noexcept { return verticalScale; }
    void setScalingFactor(float f);
    [[nodiscard]] const std::string& getSampleSource() const noexcept { return sampleSource; }
    void setSampleSource(const std::string& name);
    [[nodiscard]] std::int32_t getCurrentWaveform() const noexcept { return currentWaveform; }
    void setCurrentWaveform(std::int32_t index);
    /** The source's waveform count; 0 without a source ("numWaveforms"). */
    [[nodiscard]] std::int32_t getSourceWaveformCount();
    /** The source's name of waveform index; "" without a source ("getWaveformName"). */
    [[nodiscard]] std::string getSourceWaveformName(std::int32_t index);
    /** "setSample": writes through the module provider when channel is one of its channels. */
    void writeSample(std::int32_t channel, std::int32_t index, float value);
    /** "getSample": sample index of that channel of the module provider (its interleaved
        position index x channels + channel); 0 for a channel or index outside the data. */
    [[nodiscard]] float readSample(std::int32_t channel, std::int32_t index);
    /** The module provider's rotation step; 0 without one. */
    std::int32_t shiftSamples();
    [[nodiscard]] std::uint32_t getActiveAreaStart() const noexcept { return activeStart; }
    void setActiveAreaStart(std::uint32_t start);
    [[nodiscard]] std::uint32_t getActiveAreaEnd() const noexcept { return activeEnd; }
    void setActiveAreaEnd(std::uint32_t end);
    /** The module provider's sample count (all channels), clamped to int32; 0 without one. */
    [[nodiscard]] std::int32_t getNumModuleSamples();
    [[nodiscard]] std::int32_t getCanvasHeight() const noexcept { return static_cast<std::int32_t>(bottom - top); }
    [[nodiscard]] std::int32_t getCanvasX() const noexcept { return static_cast<std::int32_t>(left); }
    [[nodiscard]] std::int32_t getCanvasY() const noexcept { return static_cast<std::int32_t>(top); }
    [[nodiscard]] std::int32_t toY(float value);
    [[nodiscard]] float fromY(std::int32_t y, bool clamp) { return yToValue(clamp, y); }
    [[nodiscard]] std::int32_t getSourceCurrentDeformer();
    void setSourceCurrentDeformer(std::int32_t index);
    [[nodiscard]] std::int32_t getSourceDeformerCount();
    [[nodiscard]] std::string getSourceDeformerName(std::int32_t index);
    void deformStartAt(float x, float y);
    void deformMoveTo(float x, float y);
    void deformEndAt(float x, float y);
    [[nodiscard]] std::int32_t getPlayHead() const noexcept { return playHead; }
    /** Redraws only when the value changes. */
    void setPlayHead(std::int32_t position);

    // The item's own sample data ----
    /** The skin's "numWaveforms" (default 0). */
    [[nodiscard]] std::int32_t getNumWaveforms() override;
    /** A new provider of width samples, starting as the parabola (the index is ignored). */
    [[nodiscard]] std::unique_ptr<Tolvane::SampleProvider> getWaveformProvider(int index, int width, int flags) override;
    [[nodiscard]] std::string getWaveformName(int) override { return {}; }

    // The display, answered by the item ----
    [[nodiscard]] bool drawsTwoPeakPasses() override;
    /** The source's deformed value while it deforms (over the layers' value), else the
        layers' value. */
    [[nodiscard]] float getSample(float x) override;
    void beginCurve() override;
    void endCurve() override;
    [[nodiscard]] const IProperties* getProperties(Tolvane::SkinVariant::Variant variant) const override;
    [[nodiscard]] const Tolvane::TextBoxProperties* getTextProperties(Tolvane::SkinVariant::Variant variant) const override;
    [[nodiscard]] const ICurveDisplayerProperties* getCurveProperties(Tolvane::SkinVariant::Variant variant) const override;
    /** The script's variant; else "selected" / "selected.hover" at value 1; else hover or default. */
    [[nodiscard]] Tolvane::SkinVariant::Variant getVariantName() const override;
    [[nodiscard]] Tolvane::SkinVariant::Variant getItemVariant() const override { return getVariantName(); }
    /** The curve, the active area, the waveform name, then the play head. */
    void draw(Vgui::CDrawContext* context) override;

    Vgui::CMouseEventResult onMouseDown(Vgui::CPoint& where, const Vgui::CButtonState& buttons) override;
    Vgui::CMouseEventResult onMouseMoved(Vgui::CPoint& where, const Vgui::CButtonState& buttons) override;
    Vgui::CMouseEventResult onMouseUp(Vgui::CPoint& where, const Vgui::CButtonState& buttons) override;

    // Loop-point handles of the active-area layer ----
    // The item's mouse handling above goes to the script, so these run only when the layer's
    // own handle dragging is driven; they keep the loop points the script's to store.
    /** "editLoopPoints" is set and the active area is shown. */
    [[nodiscard]] bool isActiveAreaEditable() override { return editLoopPoints && activeAreaVisible; }
    /** The area is never moved as a whole, only its ends. */
    [[nodiscard]] bool canMoveActiveArea() override { return false; }
    /** "whenActiveAreaStartChanged" with the sample position of the fraction, then the shown
        loop points again from the stored ones. */
    void onActiveAreaStartChanged(float fraction) override;
    /** As onActiveAreaStartChanged, with "whenActiveAreaEndChanged". */
    void onActiveAreaEndChanged(float fraction) override;
    /** The sample position of a canvas fraction: trunc((trunc(W x fraction) + o) x s), with W
        the canvas width, o the scroll offset and s the samples per pixel; within 0..2^31 - 1. */
    [[nodiscard]] std::int32_t samplePositionOf(float fraction);

    // Inspection ----
    [[nodiscard]] Tolvane::SampleProvider* getModuleProvider() const noexcept { return moduleProvider.get(); }
    [[nodiscard]] Tolvane::SampleDisplayAdapter& getAdapter() noexcept { return adapter; }
    [[nodiscard]] const std::string& getShownWaveformName() const noexcept { return waveformName; }
    /** The view column of the play head, or -1 when it is not drawn. */
    [[nodiscard]] std::int32_t getPlayHeadColumn() const { return viewport.playHeadColumn(playHead); }

protected:
    void offscreenImageRefused(int w, int h, bool persistenceImage) override
    {
        reportOffscreenRefusal("Waveform", w, h, persistenceImage);
    }

private:
    /** The object the source name selects, or null. */
    [[nodiscard]] Tolvane::ISampleDataProviderInterface* findSource();
    /** Drops the module provider; when attached, asks the source for a new one and fits it. */
    void rebuild();
    void dropModuleProvider();
    /** The loop points as canvas fractions, then a redraw. */
    void activeAreaStep();
    /** "canvasSize" inset by "offset". */
    void readCanvas();
    /** The pointer in curve coordinates. */
    [[nodiscard]] Vgui::CPoint toCurve(const Vgui::CPoint& where);

    std::string sampleSource;
    std::int32_t currentWaveform = 0;
    std::unique_ptr<Tolvane::SampleProvider> moduleProvider;
    Tolvane::SampleChannelProvider channelProvider;
    Tolvane::SampleDisplayAdapter adapter;
    WaveformViewport viewport{adapter};
    std::string waveformName;
    float scroll = 0.0f;
    float zoom = 0.0f;
    std::uint32_t activeStart = 0;
    std::uint32_t activeEnd = 0;
    Vgui::SharedPointer<Tolvane::CFontDescEx> nameFont;
    /** Where the name is written, relative to the view. */
    Vgui::CRect nameRect;
    Vgui::CColor nameColor = Vgui::kTransparentCColor;
    Vgui::CHoriTxtAlign nameAlign = Vgui::kLeftText;
    std::int32_t playHead = 0;
    Vgui::CColor playHeadColor = Vgui::kTransparentCColor;
    bool forceMonoDisplay = false;
    bool editLoopPoints = true;
    bool drawPositiveAndNegativePeaks = true;
    /** The source for the curve pass being drawn (deformers), found once per pass. */
    Tolvane::ISampleDataProviderInterface* passSource = nullptr;
};
} // namespace Znt

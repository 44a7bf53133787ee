#pragma once

#include "engine/script/ScriptBinding.h"
#include "platform/gui/CBitmap.h"
#include "platform/gui/CDrawContext.h"
#include "platform/gui/CGraphicsPath.h"
#include "ui/panels/PanelItems.h"
#include "ui/toolkit/BufferedDrawing.h"

#include <duktape.h>

#include <memory>
#include <string>
#include <vector>

namespace Tolvane
{
/** "Canvas": a text box item that a script draws on. While its "draw" handler runs, every
    drawing member draws at once into the off-screen image of the canvas; the image is then
    kept and copied until the canvas is asked to draw again (refresh, a new value). An optional
    persistence fades the previous frames under the new one, and "blur" softens what has been
    drawn so far. Main thread only. */
class CustomCanvas : public BufferedDrawing<CustomEditableVectorBox>
{
public:
    /** A gradient handed to scripts: one reference on the toolkit gradient and the canvas that
        made it (null once the canvas is gone). Not polymorphic: scripts always see it with
        the gradient prototype. Its script objects are detached when it is deleted. */
    class CustomGradient : public Znt::ScriptBinding::DetachOnFree
    {
    public:
        CustomGradient(Vgui::CGradient* gradient, CustomCanvas* canvas) noexcept : gradient(gradient), canvas(canvas) {}
        ~CustomGradient();
        CustomGradient(const CustomGradient&) = delete;
        CustomGradient& operator=(const CustomGradient&) = delete;

        /** Adds a colour stop; nothing without a toolkit gradient. */
        void addColorStop(float offset, const Vgui::CColor& colour);
        /** Releases the gradient, leaves the canvas's list and deletes this (which
            invalidates its script object). */
        void forget();

        [[nodiscard]] Vgui::CGradient* getGradient() const noexcept { return gradient; }
        [[nodiscard]] CustomCanvas* getCanvas() const noexcept { return canvas; }

    private:
        friend class CustomCanvas;
        Vgui::CGradient* gradient; // one reference
        CustomCanvas* canvas;
    };

    /** Native drawing handlers that other code may provide; nothing here makes one. */
    class NativeHandler : public Znt::ScriptBinding::DetachOnFree
    {
    public:
        virtual ~NativeHandler() = default;
        virtual void update() = 0;
        /** context is the canvas's current context (null outside its "draw"). */
        virtual void draw(CustomCanvas* canvas, Vgui::CDrawContext* context) = 0;
    };

    /** new Canvas(className, vstParameter). Buffered from the start. */
    CustomCanvas(const char* className, std::int32_t tag);
    ~CustomCanvas() override;

    /** The text box steps, then "persistenceAmount" (default 0). */
    Vgui::CView* init(const picojson::value& json, const std::string& name, const std::string& className,
                      CustomPluginUI* owner) override;
    /** Drops the kept image: the next view draw runs "draw" again. */
    void refresh() override;
    /** Stores the value, marks the view dirty and drops the kept image. */
    virtual void setCanvasValue(float value);
    void setValue(float value) override { setCanvasValue(value); }
    /** A new blank persistence image of the current size, then "whenAttached". */
    bool attached(Vgui::CView* parent) override;
    /** Releases the persistence image, then "whenRemoved". */
    bool removed(Vgui::CView* parent) override;

    /** Runs the script's "draw" with context as the current context, then pops every
        transform still pushed. */
    void drawContent(Vgui::CDrawContext* context) override;

    // Script members (drawing ones do nothing outside "draw") ----
    /** Clamped to 0..64: a larger radius only stalls the main thread. */
    static constexpr int maxBlurRadius = 64;
    void blur(std::int32_t radius);
    void setScale(float sx, float sy);
    void translate(float tx, float ty);
    void rotate(float angle, float x, float y);
    void popTransform();
    /** A gradient owned by the canvas, or null outside "draw". */
    CustomGradient* createGradient(float offset1, const Vgui::CColor& c1, float offset2, const Vgui::CColor& c2);
    void startPath();
    void startTextPath(Vgui::CFontDesc* font, const std::string& text);
    void endPath();
    void drawLine(float x1, float y1, float x2, float y2);
    void drawRect(float x, float y, float w, float h);
    void drawEllipse(float x, float y, float w, float h);
    void setFillColor(const Vgui::CColor& c);
    void setFrameColor(const Vgui::CColor& c);
    void setTextColor(const Vgui::CColor& c);
    void setLineWidth(float width);
    void drawPath();
    void fillPath();
    void addEllipse(float x, float y, float w, float h);
    void addRect(float x, float y, float w, float h);
    void addRoundedRect(float x, float y, float w, float h, float radius);
    void addArc(float x, float y, float w, float h, float startAngle, float endAngle, bool clockwise);
    void addLine(float x, float y);
    void addBezierCurve(float c1x, float c1y, float c2x, float c2y, float x, float y);
    void beginSubpath(float x, float y);
    void closeSubpath();
    void fillPathLinearGradient(CustomGradient* gradient, float x1, float y1, float x2, float y2);
    void fillPathRadialGradient(CustomGradient* gradient, float cx, float cy, float radius);
    void setAntialiasMode(bool on);
    /** Sets the amount and makes a new blank persistence image (none for 0). */
    void setPersistenceAmount(float amount);
    /** The skin's bitmap of key under the canvas's class, or null. */
    [[nodiscard]] Vgui::CBitmap* getSkinBitmap(const std::string& key) const;
    /** The skin's font of key under the canvas's class with one reference for the caller, or null. */
    [[nodiscard]] Vgui::CFontDesc* getSkinFont(const std::string& key) const;
    void drawText(Vgui::CFontDesc* font, const std::string& text, float x, float y, float w, float h,
                  std::int32_t align, bool antialias);
    void drawBitmap(Vgui::CBitmap* bitmap, float x, float y, float w, float h, float offsetX, float offsetY,
                    float alpha);
    void setFillEvenOdd(bool on) noexcept { fillEvenOdd = on; }

    // State for tests and native handlers ----
    [[nodiscard]] Vgui::CDrawContext* getCurrentContext() const noexcept { return context; }
    [[nodiscard]] Vgui::CGraphicsPath* getCurrentPath() const noexcept { return path.get(); }
    [[nodiscard]] std::size_t getNumGradients() const noexcept { return gradients.size(); }
    [[nodiscard]] std::size_t getNumPushedTransforms() const noexcept { return transforms.size(); }
    /** Deepest nesting of setScale, translate and rotate in one draw; the pushes past it are
        not applied. */
    static constexpr std::size_t maxTransformDepth = 1024;
    /** Most gradients alive at once: createGradient gives null past it (a script's loop made
        800 MB of them in one draw). */
    static constexpr std::size_t maxGradients = 1024;
    [[nodiscard]] float getPersistenceAmount() const noexcept { return persistenceAmount; }
    [[nodiscard]] Vgui::CBitmap* getPersistenceImage() const noexcept { return persistence.get(); }

protected:
    void offscreenImageRefused(int w, int h, bool persistenceImage) override
    {
        reportOffscreenRefusal("Canvas", w, h, persistenceImage);
    }

private:
    /** Pops its transform from the context when destroyed. */
    struct TransformScope
    {
        explicit TransformScope(Vgui::CDrawContext* c, const Vgui::CGraphicsTransform& t) : context(c)
        {
            context->pushTransform(t);
        }
        ~TransformScope() { context->popTransform(); }
        TransformScope(const TransformScope&) = delete;
        TransformScope& operator=(const TransformScope&) = delete;
        Vgui::CDrawContext* context;
    };

    void pushTransform(const Vgui::CGraphicsTransform& t);
    void rebuildPersistence();
    void popAllTransforms() noexcept;
    void detachGradient(CustomGradient* gradient) noexcept;

    Vgui::SharedPointer<Vgui::CGraphicsPath> path;
    Vgui::CDrawContext* context = nullptr;
    std::vector<CustomGradient*> gradients; // owned
    std::vector<std::unique_ptr<TransformScope>> transforms;
    std::size_t refusedTransforms = 0; ///< pushes past maxTransformDepth, popped first
    bool fillEvenOdd = false;
};

namespace Script
{
/** The gradient, "Canvas" (on "TextBox") and native handler types with their members. */
void registerCanvasTypes(duk_context* ctx);
/** The bitmap type (read-only "width" and "height"); fonts get an empty prototype on first use. */
void registerBitmapType(duk_context* ctx);
/** Keeps a bitmap or font handed to scripts alive until the heap ends (their script objects
    are never invalidated). The object gains one reference per heap, taken once. */
void keepAliveForHeap(duk_context* ctx, Vgui::CBaseObject* object);
} // namespace Script
} // namespace Tolvane

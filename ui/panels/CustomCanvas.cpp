#include "ui/panels/CustomCanvas.h"

#include "ui/panels/CustomPluginUI.h"
#include "ui/toolkit/GuiProperties.h"
#include "ui/toolkit/SkinResources.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <unordered_map>

namespace Tolvane
{
namespace
{
Vgui::CRect rectOf(float x, float y, float w, float h)
{
    return Vgui::CRect(x, y, static_cast<double>(x) + w, static_cast<double>(y) + h);
}
} // namespace

// Gradients ----

CustomCanvas::CustomGradient::~CustomGradient()
{
    if (gradient != nullptr)
        gradient->forget();
}

void CustomCanvas::CustomGradient::addColorStop(float offset, const Vgui::CColor& colour)
{
    if (gradient != nullptr)
        gradient->addColorStop(offset, colour);
}

void CustomCanvas::CustomGradient::forget()
{
    if (gradient != nullptr)
        std::exchange(gradient, nullptr)->forget();
    if (canvas != nullptr)
        canvas->detachGradient(this);
    delete this;
}

// Canvas ----

CustomCanvas::CustomCanvas(const char* className, std::int32_t tag) : BufferedDrawing(className, tag)
{
    buffered = true;
}

CustomCanvas::~CustomCanvas()
{
    // Gradients die with their canvas; deleting them detaches their script objects.
    for (CustomGradient* g : std::exchange(gradients, {}))
    {
        g->canvas = nullptr;
        delete g;
    }
    popAllTransforms();
    path.reset();
    kept.reset();
    persistence.reset();
}

Vgui::CView* CustomCanvas::init(const picojson::value& json, const std::string& name, const std::string& className,
                                CustomPluginUI* owner)
{
    Vgui::CView* view = CustomEditableVectorBox::init(json, name, className, owner);
    persistenceAmount = getFloat("persistenceAmount", 0.f);
    rebuildPersistence();
    return view;
}

void CustomCanvas::refresh()
{
    dropKeptImage();
    setDirty(true);
}

void CustomCanvas::setCanvasValue(float value)
{
    Vgui::CControl::setValue(value);
    setDirty(true);
    kept.reset();
}

bool CustomCanvas::attached(Vgui::CView* parent)
{
    rebuildPersistence();
    return BufferedDrawing::attached(parent);
}

bool CustomCanvas::removed(Vgui::CView* parent)
{
    persistence.reset();
    return BufferedDrawing::removed(parent);
}

void CustomCanvas::rebuildPersistence() { makeBlankPersistence(persistenceAmount); }

void CustomCanvas::setPersistenceAmount(float amount)
{
    persistenceAmount = std::isfinite(amount) ? amount : 0.f;
    rebuildPersistence();
}

void CustomCanvas::drawContent(Vgui::CDrawContext* drawContext)
{
    context = drawContext;
    callHandler("draw");
    popAllTransforms();
    context = nullptr;
}

void CustomCanvas::popAllTransforms() noexcept
{
    while (!transforms.empty())
        transforms.pop_back();
    refusedTransforms = 0;
}

void CustomCanvas::detachGradient(CustomGradient* gradient) noexcept
{
    gradients.erase(std::remove(gradients.begin(), gradients.end(), gradient), gradients.end());
}

void CustomCanvas::pushTransform(const Vgui::CGraphicsTransform& t)
{
    if (context == nullptr)
        return;
    // Past the deepest nesting a push is left out and only counted, so that its pop pairs with
    // it: each kept push holds a copy of the context's state (a loop of 20 million translations
    // in one draw took 2.2 GB).
    if (transforms.size() >= maxTransformDepth)
        ++refusedTransforms;
    else
        transforms.push_back(std::make_unique<TransformScope>(context, t));
}

void CustomCanvas::setScale(float sx, float sy) { pushTransform({sx, 0, 0, sy, 0, 0}); }
void CustomCanvas::translate(float tx, float ty) { pushTransform({1, 0, 0, 1, tx, ty}); }

void CustomCanvas::rotate(float angle, float x, float y)
{
    const double a = static_cast<double>(angle) * std::numbers::pi / 180.0;
    const double c = std::cos(a), s = std::sin(a);
    pushTransform({c, s, -s, c, x - x * c + y * s, y - y * c - x * s});
}

void CustomCanvas::popTransform()
{
    if (refusedTransforms > 0)
        --refusedTransforms;
    else if (!transforms.empty())
        transforms.pop_back();
}

void CustomCanvas::blur(std::int32_t radius)
{
    if (context == nullptr || renderTarget == nullptr)
        return;
    radius = std::clamp(radius, 0, maxBlurRadius);
    if (radius == 0)
        return;
    // The filter's two working copies count with the off-screen images while it runs; past
    // the total the drawing stays unblurred.
    const OffscreenImages::Reservation copies(
        2 * OffscreenImages::bytesOf(static_cast<int>(renderTarget->getWidth()), static_cast<int>(renderTarget->getHeight())));
    if (!copies)
        return;
    Vgui::SharedPointer<Vgui::CBitmap> blurred = Vgui::boxBlur(*renderTarget, radius);
    Vgui::IPlatformBitmap* from = blurred ? blurred->getPlatformBitmap() : nullptr;
    Vgui::IPlatformBitmap* to = renderTarget->getPlatformBitmap();
    if (from == nullptr || to == nullptr)
        return; // no filter for these pixels: the drawing stays as it is
    // Written back into the context's own pixels, so drawing goes on over the blurred image.
    const int w = std::min(from->getWidth(), to->getWidth());
    const int h = std::min(from->getHeight(), to->getHeight());
    for (int y = 0; y < h; ++y)
        std::memcpy(to->row(y), from->row(y), static_cast<std::size_t>(w) * sizeof(std::uint32_t));
}

CustomCanvas::CustomGradient* CustomCanvas::createGradient(float offset1, const Vgui::CColor& c1, float offset2,
                                                           const Vgui::CColor& c2)
{
    if (context == nullptr || gradients.size() >= maxGradients)
        return nullptr;
    // Gradients come from a path of the context, as the backend may make its own kind.
    Vgui::SharedPointer<Vgui::CGraphicsPath> maker = Vgui::owned(context->createGraphicsPath());
    if (!maker)
        return nullptr;
    auto* made = new CustomGradient(new Vgui::CGradient(offset1, offset2, c1, c2), this);
    gradients.push_back(made);
    return made;
}

void CustomCanvas::startPath()
{
    path.reset();
    if (context != nullptr)
        path = Vgui::owned(context->createGraphicsPath());
}

void CustomCanvas::startTextPath(Vgui::CFontDesc* font, const std::string& text)
{
    path.reset();
    if (context == nullptr || font == nullptr)
        return;
    path = Vgui::owned(context->createGraphicsPath());
    if (path)
        path->addString(text, font, {0, 0});
}

void CustomCanvas::endPath() { path.reset(); }

void CustomCanvas::drawLine(float x1, float y1, float x2, float y2)
{
    if (context != nullptr)
        context->drawLine({x1, y1}, {x2, y2});
}

void CustomCanvas::drawRect(float x, float y, float w, float h)
{
    if (context != nullptr)
        context->drawRect(rectOf(x, y, w, h), Vgui::kDrawFilledAndStroked);
}

void CustomCanvas::drawEllipse(float x, float y, float w, float h)
{
    if (context != nullptr)
        context->drawEllipse(rectOf(x, y, w, h), Vgui::kDrawFilledAndStroked);
}

void CustomCanvas::setFillColor(const Vgui::CColor& c)
{
    if (context != nullptr)
        context->setFillColor(c);
}
void CustomCanvas::setFrameColor(const Vgui::CColor& c)
{
    if (context != nullptr)
        context->setFrameColor(c);
}
void CustomCanvas::setTextColor(const Vgui::CColor& c)
{
    if (context != nullptr)
        context->setFontColor(c);
}
void CustomCanvas::setLineWidth(float width)
{
    if (context != nullptr)
        context->setLineWidth(width);
}

void CustomCanvas::drawPath()
{
    if (context != nullptr && path)
        context->drawGraphicsPath(*path, Vgui::CGraphicsPath::kStroked);
}

void CustomCanvas::fillPath()
{
    if (context != nullptr && path)
        context->drawGraphicsPath(*path, fillEvenOdd ? Vgui::CGraphicsPath::kFilledEvenOdd : Vgui::CGraphicsPath::kFilled);
}

void CustomCanvas::addEllipse(float x, float y, float w, float h)
{
    if (path)
        path->addEllipse(rectOf(x, y, w, h));
}
void CustomCanvas::addRect(float x, float y, float w, float h)
{
    if (path)
        path->addRect(rectOf(x, y, w, h));
}
void CustomCanvas::addRoundedRect(float x, float y, float w, float h, float radius)
{
    if (path)
        path->addRoundRect(rectOf(x, y, w, h), radius);
}
void CustomCanvas::addArc(float x, float y, float w, float h, float startAngle, float endAngle, bool clockwise)
{
    if (path)
        path->addArc(rectOf(x, y, w, h), startAngle, endAngle, clockwise);
}
void CustomCanvas::addLine(float x, float y)
{
    if (path)
        path->addLine({x, y});
}
void CustomCanvas::addBezierCurve(float c1x, float c1y, float c2x, float c2y, float x, float y)
{
    if (path)
        path->addBezierCurve({c1x, c1y}, {c2x, c2y}, {x, y});
}
void CustomCanvas::beginSubpath(float x, float y)
{
    if (path)
        path->beginSubpath({x, y});
}
void CustomCanvas::closeSubpath()
{
    if (path)
        path->closeSubpath();
}

void CustomCanvas::fillPathLinearGradient(CustomGradient* gradient, float x1, float y1, float x2, float y2)
{
    if (context == nullptr || !path || gradient == nullptr || gradient->getGradient() == nullptr)
        return;
    context->fillLinearGradient(*path, *gradient->getGradient(), {x1, y1}, {x2, y2}, fillEvenOdd);
}

void CustomCanvas::fillPathRadialGradient(CustomGradient* gradient, float cx, float cy, float radius)
{
    if (context == nullptr || !path || gradient == nullptr || gradient->getGradient() == nullptr)
        return;
    context->fillRadialGradient(*path, *gradient->getGradient(), {cx, cy}, radius, {0, 0}, fillEvenOdd);
}

void CustomCanvas::setAntialiasMode(bool on)
{
    if (context != nullptr)
        context->setDrawMode(on ? Vgui::kAntiAliasing : Vgui::kAliasing);
}

Vgui::CBitmap* CustomCanvas::getSkinBitmap(const std::string& key) const { return getBitmap(key, nullptr); }

Vgui::CFontDesc* CustomCanvas::getSkinFont(const std::string& key) const
{
    return getFont(key, nullptr);
}

void CustomCanvas::drawText(Vgui::CFontDesc* font, const std::string& text, float x, float y, float w, float h,
                            std::int32_t align, bool antialias)
{
    if (context == nullptr || font == nullptr)
        return;
    context->setFont(font);
    const Vgui::CHoriTxtAlign a = align == 1 ? Vgui::kCenterText : align == 2 ? Vgui::kRightText : Vgui::kLeftText;
    context->drawString(text, rectOf(x, y, w, h), a, antialias);
}

void CustomCanvas::drawBitmap(Vgui::CBitmap* bitmap, float x, float y, float w, float h, float offsetX,
                              float offsetY, float alpha)
{
    if (context == nullptr || bitmap == nullptr)
        return;
    context->drawBitmap(*bitmap, rectOf(x, y, w, h), {offsetX, offsetY}, std::clamp(alpha, 0.f, 1.f));
}

// Script types ----

namespace Script
{
namespace SB = Znt::ScriptBinding;
using Canvas = CustomCanvas;
using Gradient = CustomCanvas::CustomGradient;
using Handler = CustomCanvas::NativeHandler;

namespace
{
Vgui::CColor colourOf(std::int32_t r, std::int32_t g, std::int32_t b, std::int32_t a)
{
    const auto c = [](std::int32_t v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); };
    return {c(r), c(g), c(b), c(a)};
}

std::string cut(std::string text)
{
    if (const auto at = text.find('\0'); at != std::string::npos)
        text.resize(at);
    return text;
}

constexpr const char* keptKey = "canvas_kept_resources";

using KeptResources = std::unordered_map<const void*, Vgui::SharedPointer<Vgui::CBaseObject>>;

duk_ret_t freeKeptResources(duk_context* ctx)
{
    duk_get_prop_string(ctx, 0, "ptr");
    delete static_cast<KeptResources*>(duk_get_pointer(ctx, -1));
    duk_pop(ctx);
    duk_push_pointer(ctx, nullptr);
    duk_put_prop_string(ctx, 0, "ptr");
    return 0;
}

KeptResources* keptResourcesOf(duk_context* ctx)
{
    duk_push_heap_stash(ctx);
    KeptResources* kept = nullptr;
    if (duk_get_prop_string(ctx, -1, keptKey) != 0)
    {
        duk_get_prop_string(ctx, -1, "ptr");
        kept = static_cast<KeptResources*>(duk_get_pointer(ctx, -1));
        duk_pop_2(ctx);
    }
    else
    {
        duk_pop(ctx);
        kept = new KeptResources();
        duk_push_object(ctx);
        duk_push_pointer(ctx, kept);
        duk_put_prop_string(ctx, -2, "ptr");
        duk_push_c_function(ctx, freeKeptResources, 1);
        duk_set_finalizer(ctx, -2);
        duk_put_prop_string(ctx, -2, keptKey);
    }
    duk_pop(ctx);
    return kept;
}

Vgui::CBitmap* getBitmapMember(Canvas* c, std::string key)
{
    Vgui::CBitmap* bitmap = c->getSkinBitmap(cut(std::move(key)));
    if (bitmap != nullptr)
        if (duk_context* ctx = SB::currentContext())
            keepAliveForHeap(ctx, bitmap);
    return bitmap;
}

Vgui::CFontDesc* getFontMember(Canvas* c, std::string key)
{
    Vgui::SharedPointer<Vgui::CFontDesc> font(c->getSkinFont(cut(std::move(key))), true);
    if (!font)
        return nullptr;
    duk_context* ctx = SB::currentContext();
    if (ctx == nullptr)
        return nullptr; // nothing would keep it alive
    keepAliveForHeap(ctx, font.get());
    return font.get();
}
} // namespace

void keepAliveForHeap(duk_context* ctx, Vgui::CBaseObject* object)
{
    if (ctx == nullptr || object == nullptr)
        return;
    KeptResources* kept = keptResourcesOf(ctx);
    if (kept != nullptr && kept->find(object) == kept->end())
        kept->emplace(object, Vgui::SharedPointer<Vgui::CBaseObject>(object));
}

void registerCanvasTypes(duk_context* ctx)
{
    SB::pushPrototype(ctx, typeid(Gradient));
    duk_pop(ctx);
    SB::registerMethod(ctx, "addColorStop", +[](Gradient* g, float offset, std::int32_t r, std::int32_t gr,
                                                std::int32_t b, std::int32_t a) {
        g->addColorStop(offset, colourOf(r, gr, b, a));
    });
    SB::registerMethod(ctx, "forget", +[](Gradient* g) { g->forget(); });

    SB::registerConstructor<Canvas, const char*, std::int32_t>(ctx, "Canvas");
    SB::registerMethod(ctx, "blur", +[](Canvas* c, std::int32_t radius) { c->blur(radius); });
    SB::registerMethod(ctx, "setScale", +[](Canvas* c, float sx, float sy) { c->setScale(sx, sy); });
    SB::registerMethod(ctx, "translate", +[](Canvas* c, float tx, float ty) { c->translate(tx, ty); });
    SB::registerMethod(ctx, "rotate", +[](Canvas* c, float angle, float x, float y) { c->rotate(angle, x, y); });
    SB::registerMethod(ctx, "popTransform", +[](Canvas* c) { c->popTransform(); });
    SB::registerMethod(ctx, "createGradient",
                       +[](Canvas* c, float o1, std::int32_t r1, std::int32_t g1, std::int32_t b1, std::int32_t a1,
                           float o2, std::int32_t r2, std::int32_t g2, std::int32_t b2, std::int32_t a2) {
                           return c->createGradient(o1, colourOf(r1, g1, b1, a1), o2, colourOf(r2, g2, b2, a2));
                       });
    SB::registerMethod(ctx, "startPath", +[](Canvas* c) { c->startPath(); });
    SB::registerMethod(ctx, "startTextPath",
                       +[](Canvas* c, Vgui::CFontDesc* font, std::string text) { c->startTextPath(font, cut(std::move(text))); });
    SB::registerMethod(ctx, "endPath", +[](Canvas* c) { c->endPath(); });
    SB::registerMethod(ctx, "drawLine", +[](Canvas* c, float x1, float y1, float x2, float y2) { c->drawLine(x1, y1, x2, y2); });
    SB::registerMethod(ctx, "drawRect", +[](Canvas* c, float x, float y, float w, float h) { c->drawRect(x, y, w, h); });
    SB::registerMethod(ctx, "drawEllipse", +[](Canvas* c, float x, float y, float w, float h) { c->drawEllipse(x, y, w, h); });
    SB::registerMethod(ctx, "setFillColor", +[](Canvas* c, std::int32_t r, std::int32_t g, std::int32_t b, std::int32_t a) {
        c->setFillColor(colourOf(r, g, b, a));
    });
    SB::registerMethod(ctx, "setFrameColor", +[](Canvas* c, std::int32_t r, std::int32_t g, std::int32_t b, std::int32_t a) {
        c->setFrameColor(colourOf(r, g, b, a));
    });
    SB::registerMethod(ctx, "setTextColor", +[](Canvas* c, std::int32_t r, std::int32_t g, std::int32_t b, std::int32_t a) {
        c->setTextColor(colourOf(r, g, b, a));
    });
    SB::registerMethod(ctx, "setLineWidth", +[](Canvas* c, float w) { c->setLineWidth(w); });
    SB::registerMethod(ctx, "drawPath", +[](Canvas* c) { c->drawPath(); });
    SB::registerMethod(ctx, "fillPath", +[](Canvas* c) { c->fillPath(); });
    SB::registerMethod(ctx, "addEllipse", +[](Canvas* c, float x, float y, float w, float h) { c->addEllipse(x, y, w, h); });
    SB::registerMethod(ctx, "addRect", +[](Canvas* c, float x, float y, float w, float h) { c->addRect(x, y, w, h); });
    SB::registerMethod(ctx, "addRoundedRect", +[](Canvas* c, float x, float y, float w, float h, float radius) {
        c->addRoundedRect(x, y, w, h, radius);
    });
    SB::registerMethod(ctx, "addArc", +[](Canvas* c, float x, float y, float w, float h, float start, float end, bool cw) {
        c->addArc(x, y, w, h, start, end, cw);
    });
    SB::registerMethod(ctx, "addLine", +[](Canvas* c, float x, float y) { c->addLine(x, y); });
    SB::registerMethod(ctx, "addBezierCurve", +[](Canvas* c, float c1x, float c1y, float c2x, float c2y, float x, float y) {
        c->addBezierCurve(c1x, c1y, c2x, c2y, x, y);
    });
    SB::registerMethod(ctx, "beginSubpath", +[](Canvas* c, float x, float y) { c->beginSubpath(x, y); });
    SB::registerMethod(ctx, "closeSubpath", +[](Canvas* c) { c->closeSubpath(); });
    SB::registerMethod(ctx, "fillPathLinearGradient", +[](Canvas* c, Gradient* g, float x1, float y1, float x2, float y2) {
        c->fillPathLinearGradient(g, x1, y1, x2, y2);
    });
    SB::registerMethod(ctx, "fillPathRadialGradient", +[](Canvas* c, Gradient* g, float cx, float cy, float radius) {
        c->fillPathRadialGradient(g, cx, cy, radius);
    });
    SB::registerMethod(ctx, "setAntialiasMode", +[](Canvas* c, bool on) { c->setAntialiasMode(on); });
    SB::registerMethod(ctx, "setPersistenceAmount", +[](Canvas* c, float amount) { c->setPersistenceAmount(amount); });
    SB::registerMethod(ctx, "getBitmap", &getBitmapMember);
    SB::registerMethod(ctx, "getFont", &getFontMember);
    SB::registerMethod(ctx, "drawText", +[](Canvas* c, Vgui::CFontDesc* font, std::string text, float x, float y, float w,
                                            float h, std::int32_t align, bool antialias) {
        c->drawText(font, cut(std::move(text)), x, y, w, h, align, antialias);
    });
    SB::registerMethod(ctx, "drawBitmap", +[](Canvas* c, Vgui::CBitmap* bitmap, float x, float y, float w, float h,
                                              float offsetX, float offsetY, float alpha) {
        c->drawBitmap(bitmap, x, y, w, h, offsetX, offsetY, alpha);
    });
    SB::registerMethod(ctx, "setFillEvenOdd", +[](Canvas* c, bool on) { c->setFillEvenOdd(on); });

    SB::pushPrototype(ctx, typeid(Handler));
    duk_pop(ctx);
    SB::registerMethod(ctx, "draw", +[](Handler* h, Canvas* canvas) {
        // Without a canvas there is no context to hand on.
        if (canvas != nullptr)
            h->draw(canvas, canvas->getCurrentContext());
    });
    SB::registerMethod(ctx, "update", +[](Handler* h) { h->update(); });
    SB::registerMethod(ctx, "forget", +[](Handler* h) { delete h; });
}

void registerBitmapType(duk_context* ctx)
{
    using B = Vgui::CBitmap;
    SB::pushPrototype(ctx, typeid(B));
    duk_pop(ctx);
    SB::registerProperty<B>(ctx, "width", +[](B* b) { return static_cast<double>(b->getWidth()); }, nullptr);
    SB::registerProperty<B>(ctx, "height", +[](B* b) { return static_cast<double>(b->getHeight()); }, nullptr);
}
} // namespace Script
} // namespace Tolvane

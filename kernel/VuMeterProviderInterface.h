#pragma once

namespace Tolvane
{
class VuMeterProvider;

/** Implemented by objects whose output meter level views can read (layers, the VU-meter effect). */
class VuMeterProviderInterface
{
public:
    virtual ~VuMeterProviderInterface() = default;

    /** The object's meter; it outlives the object's views. */
    [[nodiscard]] virtual VuMeterProvider* getVuMeterProvider() = 0;
};
} // namespace Tolvane

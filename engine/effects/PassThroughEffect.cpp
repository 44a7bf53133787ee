#include "engine/effects/PassThroughEffect.h"

#include <algorithm>
#include <cstring>

namespace Znt
{
bool PassThroughEffect::Voice::render(float** inputs, float** outputs, int offset, int count) noexcept
{
    if (count <= 0)
        return true;
    for (int c = 0; c < 2; ++c)
        if (outputs[c] != inputs[c])
            std::memmove(outputs[c] + offset, inputs[c] + offset, static_cast<std::size_t>(count) * sizeof(float));
    return true;
}

std::unique_ptr<Tolvane::IVoiceManager> PassThroughEffect::createVoiceManager()
{
    return makeVoicePool<Voice>(this, 2);
}

void PassThroughEffect::appendExtraParameters(picojson::value& out) const
{
    if (extraParameters.empty() || !out.is<picojson::object>())
        return;
    auto& object = out.get<picojson::object>();
    const auto it = object.find("parameters");
    if (it == object.end() || !it->second.is<picojson::array>())
        return;
    auto& list = it->second.get<picojson::array>();
    // Only a list of exactly the module's own entries is extended, so a state never holds the
    // kept entries at the wrong positions.
    if (list.size() == static_cast<std::size_t>(kNumEffectParameters))
        list.insert(list.end(), extraParameters.begin(), extraParameters.end());
}

void PassThroughEffect::getState(picojson::value& out)
{
    ZntEffect::getState(out);
    appendExtraParameters(out);
}

void PassThroughEffect::getPresetState(picojson::value& out, bool skipSelf)
{
    ZntEffect::getPresetState(out, skipSelf);
    appendExtraParameters(out);
}

bool PassThroughEffect::applyPresetState(const picojson::value& value, bool fromFullState)
{
    const bool applied = ZntEffect::applyPresetState(value, fromFullState);
    if (!applied)
        return false;
    extraParameters.clear();
    if (const picojson::value* list = Tolvane::Json::find(value, "parameters"); list != nullptr && list->is<picojson::array>())
    {
        const auto& elements = list->get<picojson::array>();
        // At most the 128 values a module can hold, so a state cannot grow without bound.
        const std::size_t end = std::min<std::size_t>(elements.size(), Tolvane::InternalPlugin::maxParameters);
        for (std::size_t i = kNumEffectParameters; i < end; ++i)
            // Numbers and the "-" of a missing value are kept as they stand; anything else is
            // written back as "-" (the type's default).
            if (elements[i].is<double>() || elements[i].is<std::int64_t>() ||
                (elements[i].is<std::string>() && elements[i].get<std::string>() == "-"))
                extraParameters.push_back(elements[i]);
            else
                extraParameters.emplace_back(std::string("-"));
    }
    return true;
}
} // namespace Znt

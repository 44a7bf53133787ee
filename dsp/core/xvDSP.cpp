#include "xvDSP.h"

#include <algorithm>
#include <cstring>

namespace Olvex::J5M
{
// xvDSP_Parent ----

bool xvDSP_Parent::setData(std::int32_t, const void*, std::int64_t) { return false; }

bool xvDSP_Parent::isDataReady(std::int32_t) { return true; }

const void* xvDSP_Parent::getData(std::int32_t, std::int64_t* outSize)
{
    if (outSize)
        *outSize = 0;
    return nullptr;
}

void xvDSP_Parent::setChildParameter(xvDSP*, std::int32_t, float) {}

// xvDSP ----

xvDSP::xvDSP(xvDSP_Parent* parentNode, xvStreamInfo* info) noexcept : parent(parentNode), streamInfo(info) {}

xvDSP::~xvDSP()
{
    values.reset();
    observer.reset();
}

void xvDSP::release()
{
    if (observer)
        observer->notify(this, xvObserver::released, -1, nullptr, 0, 0.0f);
    delete this;
}

bool xvDSP::setStreamInfo(xvStreamInfo* info)
{
    if (info)
        streamInfo = info;
    return true;
}

void xvDSP::tempoChanged(std::int32_t, double) noexcept {}

void xvDSP::process(float**, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    if (!flags || !(*flags & xvProcessFlags::outputUnset))
        return;
    *flags &= ~xvProcessFlags::outputUnset;
    const int channels = streamInfo ? std::min(streamInfo->outputChannels, 6) : 0;
    if (!out || frames <= 0 || offset < 0)
        return;
    for (int c = 0; c < channels; ++c)
        if (out[c])
            std::fill(out[c] + offset, out[c] + offset + frames, 0.0f);
}

void xvDSP::preProcess(float**, float**, std::int64_t) noexcept {}

int xvDSP::processEvent(const xvEvent*) noexcept { return 0; }

int xvDSP::processEventOnChannel(const xvEvent* event) noexcept { return processEvent(event); }

void xvDSP::idle()
{
    if (observer)
        observer->idle();
}

std::int64_t xvDSP::getCount(int which) const noexcept { return which == 0 ? primaryCount : totalCount; }

int xvDSP::findParameter(const char* id, int hint) const noexcept
{
    if (!id)
        return -1;
    const int count = static_cast<int>(totalCount);
    const int start = hint >= 0 && hint < count ? hint : 0;
    auto matches = [&](int i) {
        const xvParameterInfo* row = getParameterInfo(i);
        return row && row->id && std::strcmp(row->id, id) == 0;
    };
    for (int i = start; i < count; ++i)
        if (matches(i))
            return i;
    for (int i = 0; i < start; ++i)
        if (matches(i))
            return i;
    return -1;
}

void xvDSP::setParameter(std::int64_t index, float normalised) noexcept
{
    if (!isValidIndex(index))
        return;
    values[static_cast<std::size_t>(index)] = normalised;
    if (observer)
        observer->notify(this, xvObserver::parameterSet, static_cast<std::int32_t>(index), nullptr, 0, normalised);
}

std::int32_t xvDSP::getParameterGroup(std::int64_t index) const noexcept
{
    const xvParameterInfo* row = getParameterInfo(index);
    return row ? row->group : 0;
}

float xvDSP::getParameter(std::int64_t index) const noexcept
{
    return isValidIndex(index) ? values[static_cast<std::size_t>(index)] : 0.0f;
}

void xvDSP::resetParameters() noexcept
{
    for (std::int64_t i = 0; i < totalCount; ++i)
        initParameterFromTable(i);
}

bool xvDSP::isTempoSyncable(std::int64_t) const noexcept { return false; }

const xvParameterInfo* xvDSP::getParameterInfo(std::int64_t index) const noexcept
{
    if (!table || index < 0 || index >= totalCount)
        return nullptr;
    return &table[index];
}

bool xvDSP::isParameterHidden(std::int64_t) const noexcept { return false; }

void xvDSP::reset(bool) noexcept {}

void xvDSP::initParameters(const xvParameterInfo* parameterTable, std::int64_t primary, std::int64_t total)
{
    table = parameterTable;
    primaryCount = primary;
    totalCount = std::max<std::int64_t>(total, 0);
    if (!values && totalCount > 0)
    {
        values = std::make_unique<float[]>(static_cast<std::size_t>(totalCount));
        valueCount = totalCount;
    }
    for (std::int64_t i = 0; i < totalCount; ++i)
        initParameterFromTable(i);
}

void xvDSP::initParameterFromTable(std::int64_t index) noexcept
{
    if (!isValidIndex(index))
        return;
    if (const xvParameterInfo* row = getParameterInfo(index))
        values[static_cast<std::size_t>(index)] = row->defaultValue;
}

void xvDSP::setObserver(xvObserver* newObserver) noexcept { observer.reset(newObserver); }
} // namespace Olvex::J5M

#include "plugin/product/SineTestEngine.h"

#include "platform/base/SevenBitValue.h"
#include "platform/os/DataFolders.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>

namespace ZntProduct
{
namespace
{
constexpr float twoPi = 6.283185307f;
constexpr VstInt32 uniqueId = vstFourCC("Kov1");
} // namespace

SineTestEngine::SineTestEngine(audioMasterCallback host) : AudioEffectX(host, 1, numParameters)
{
    setNumInputs(0);
    setNumOutputs(2);
    setUniqueID(uniqueId);
    canProcessReplacing();
    programsAreChunks();
    isSynth();
    params[0] = 0.5f;
    params[1] = 0.0f;
    params[2] = 0.2f;
    std::error_code ec;
    contentFound = std::filesystem::is_regular_file(Tolvane::Platform::contentFolder() + "data.zntz", ec);
}

void SineTestEngine::setSampleRate(float newRate)
{
    AudioEffectX::setSampleRate(newRate);
    rate = newRate > 0.0f ? newRate : 44100.0f;
}

void SineTestEngine::resume()
{
    for (auto& v : voices)
        v = Voice{};
}

void SineTestEngine::noteOn(int note, int velocity) noexcept
{
    auto* voice = &voices[0];
    for (auto& v : voices)
        if (v.note < 0 || v.level < voice->level)
            voice = &v;
    *voice = Voice{note, 0.0f, voice->note == note ? voice->level : 0.0f, true, Tolvane::unitOfSevenBits(velocity)};
}

void SineTestEngine::noteOff(int note) noexcept
{
    for (auto& v : voices)
        if (v.note == note)
            v.held = false;
}

VstInt32 SineTestEngine::processEvents(VstEvents* events)
{
    for (int i = 0; events != nullptr && i < events->numEvents; ++i)
    {
        const VstEvent* e = events->events[i];
        if (e == nullptr || e->type != kVstMidiType)
            continue;
        const auto* m = reinterpret_cast<const VstMidiEvent*>(e);
        const int status = static_cast<unsigned char>(m->midiData[0]) & 0xF0;
        const int data1 = m->midiData[1] & 0x7F, data2 = m->midiData[2] & 0x7F;
        if (status == 0x90 && data2 > 0)
            noteOn(data1, data2);
        else if (status == 0x80 || status == 0x90)
            noteOff(data1);
        else if (status == 0xB0 && data1 == 123)
            for (auto& v : voices)
                v.held = false;
    }
    return 1;
}

void SineTestEngine::processReplacing(float**, float** outputs, VstInt32 frames)
{
    float* left = outputs[0];
    float* right = outputs[1];
    std::fill(left, left + frames, 0.0f);
    std::fill(right, right + frames, 0.0f);
    if (!contentFound)
        return;

    const float gain = params[0].load() * 0.25f;
    const float detune = std::exp2(params[1].load() * 100.0f / 1200.0f);
    const float releaseSeconds = 0.005f + params[2].load() * 0.995f;
    const float releaseStep = 1.0f / (releaseSeconds * rate);
    const float attackStep = 1.0f / (0.005f * rate);
    for (auto& v : voices)
    {
        if (v.note < 0)
            continue;
        const float increment = twoPi * 440.0f * std::exp2((static_cast<float>(v.note) - 69.0f) / 12.0f) * detune / rate;
        for (VstInt32 k = 0; k < frames; ++k)
        {
            v.level = v.held ? std::min(1.0f, v.level + attackStep) : std::max(0.0f, v.level - releaseStep);
            const float s = std::sin(v.phase) * v.level * v.velocity * gain;
            left[k] += s;
            right[k] += s;
            v.phase += increment;
            if (v.phase >= twoPi)
                v.phase -= twoPi;
        }
        if (!v.held && v.level <= 0.0f)
            v.note = -1;
    }
}

void SineTestEngine::setParameter(VstInt32 index, float value)
{
    if (index >= 0 && index < numParameters)
        params[static_cast<size_t>(index)] = std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : 0.0f;
}

float SineTestEngine::getParameter(VstInt32 index)
{
    return index >= 0 && index < numParameters ? params[static_cast<size_t>(index)].load() : 0.0f;
}

void SineTestEngine::getParameterName(VstInt32 index, char* text)
{
    static const char* const names[] = {"Volume", "Detune", "Release"};
    vstCopyText(text, index >= 0 && index < numParameters ? names[index] : "", kVstMaxParamStrLen);
}

void SineTestEngine::getParameterDisplay(VstInt32 index, char* text)
{
    char buffer[32] = {};
    const float v = getParameter(index);
    if (index == 1)
        std::snprintf(buffer, sizeof(buffer), "%.1f", v * 100.0f);
    else if (index == 2)
        std::snprintf(buffer, sizeof(buffer), "%.0f", 5.0f + v * 995.0f);
    else
        std::snprintf(buffer, sizeof(buffer), "%.2f", v);
    vstCopyText(text, buffer, kVstMaxParamStrLen);
}

void SineTestEngine::getParameterLabel(VstInt32 index, char* text)
{
    vstCopyText(text, index == 1 ? "ct" : index == 2 ? "ms" : "", kVstMaxParamStrLen);
}

VstInt32 SineTestEngine::getChunk(void** data, bool)
{
    char buffer[96];
    std::snprintf(buffer, sizeof(buffer), "sine1 %.9g %.9g %.9g", params[0].load(), params[1].load(), params[2].load());
    chunkText = buffer;
    *data = chunkText.data();
    return static_cast<VstInt32>(chunkText.size());
}

VstInt32 SineTestEngine::setChunk(void* data, VstInt32 byteSize, bool)
{
    if (data == nullptr || byteSize <= 0 || byteSize > 256)
        return 0;
    std::istringstream in(std::string(static_cast<const char*>(data), static_cast<size_t>(byteSize)));
    in.imbue(std::locale::classic());
    std::string tag;
    float values[numParameters] = {};
    if (!(in >> tag) || tag != "sine1")
        return 0;
    for (float& v : values)
        if (!(in >> v))
            return 0;
    for (VstInt32 i = 0; i < numParameters; ++i)
        setParameter(i, values[i]);
    return 1;
}

void SineTestEngine::getProgramName(char* name)
{
    vstCopyText(name, "Default", kVstMaxProgNameLen);
}

bool SineTestEngine::getEffectName(char* name)
{
    vstCopyText(name, "V3SPERA", kVstMaxEffectNameLen);
    return true;
}

bool SineTestEngine::getVendorString(char* text)
{
    vstCopyText(text, "Corvalune", kVstMaxVendorStrLen);
    return true;
}

bool SineTestEngine::getProductString(char* text)
{
    vstCopyText(text, "V3SPERA", kVstMaxProductStrLen);
    return true;
}

VstInt32 SineTestEngine::canDo(const char* text)
{
    return std::strcmp(text, "receiveVstMidiEvent") == 0 || std::strcmp(text, "receiveVstEvents") == 0 ? 1 : -1;
}

AEffect* sineTestEngineEntry(audioMasterCallback host)
{
    return (new SineTestEngine(host))->getAeffect();
}
} // namespace ZntProduct

#pragma once

// Generated drum content and a rig that drives a DrumSynth in the test patch host.

#include "dsp/core/J5WavWriter.h"
#include "dsp/synths/drumsynth/DrumSynth.h"
#include "tests/support/dsp/TestPatch.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace DrumTest
{
using namespace J5Test;
using Olvex::J5M::DrumSynth;

/** Writes a 16-bit noise band: white noise through a one-pole low-pass, half scale. */
inline bool writeNoise(const std::string& path, int frames, int channels, std::uint32_t seed, float smoothing)
{
    std::vector<std::int16_t> data(static_cast<std::size_t>(frames) * channels);
    float state[2] = {};
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
        {
            seed = seed * 1664525u + 1013904223u;
            const float white = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
            state[c] += (white - state[c]) * smoothing;
            data[static_cast<std::size_t>(i) * channels + c] = static_cast<std::int16_t>(std::lround(state[c] * 16000.0f));
        }
    Olvex::J5M::J5WavWriter w;
    return w.open(path.c_str(), 44100, 16, channels) && w.writeData16(data.data(), static_cast<std::int64_t>(data.size())) &&
           w.finish();
}

/** A content folder in the temporary directory with the 44 samples under "/Noises/" (noise
    bands, 16-bit, stereo where the models read stereo, loop lengths 88200/45061/56623) and a
    folder per instrument for kit files. Removed when destroyed. */
class ContentFolder
{
public:
    explicit ContentFolder(const std::string& tag)
    {
        const char* tmp = std::getenv("V3_TEST_TMP");
        const std::filesystem::path base = tmp && *tmp ? std::filesystem::path(tmp) : std::filesystem::temp_directory_path();
        root = (base / ("v3-drums-" + tag + "-" + std::to_string(::getpid()))).string();
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root + "/Noises");
        for (const char* instrument : {"Kick", "Snare", "Clap", "Hi-Hat", "Ride", "Crash", "Tom", "Percussion"})
            std::filesystem::create_directories(root + "/" + instrument);
        char name[64];
        ok = writeNoise(noise("NoiseBand100Hz.wav"), 44100, 1, 7u, 0.02f);
        for (int i = 0; i < 12; ++i)
        {
            std::snprintf(name, sizeof(name), "NoiseBand%02d.wav", i);
            ok = ok && writeNoise(noise(name), 88200, 2, 100u + i, 0.05f + 0.07f * i);
            std::snprintf(name, sizeof(name), "OP%02d.wav", i);
            ok = ok && writeNoise(noise(name), 45061, 2, 200u + i, 0.6f);
            std::snprintf(name, sizeof(name), "RD%02d.wav", i);
            ok = ok && writeNoise(noise(name), 56623, 2, 300u + i, 0.4f);
        }
        for (int i = 0; i < 7; ++i)
        {
            std::snprintf(name, sizeof(name), "CY%02d.wav", i);
            ok = ok && writeNoise(noise(name), 30000, 2, 400u + i, 0.8f);
        }
    }
    ~ContentFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    ContentFolder(const ContentFolder&) = delete;
    ContentFolder& operator=(const ContentFolder&) = delete;

    [[nodiscard]] std::string noise(const std::string& file) const { return root + "/Noises/" + file; }
    void writeText(const std::string& relative, const std::string& text) const
    {
        std::ofstream(root + "/" + relative, std::ios::binary | std::ios::trunc) << text;
    }
    void removeFile(const std::string& relative) const
    {
        std::error_code ec;
        std::filesystem::remove(root + "/" + relative, ec);
    }

    std::string root;
    bool ok = false;
};

/** A DrumSynth in the test patch host, with helpers to set parameters by id and render. */
struct Rig
{
    explicit Rig(float rate = 48000.0f, int block = 512, std::size_t voices = 64)
        : patch(voices), driver(patch, "DrumSynth", rate, block), drums(static_cast<DrumSynth*>(driver.dsp())),
          rate(rate), block(block)
    {
    }

    bool content(const std::string& folder)
    {
        return drums->setData(DrumSynth::contentFolderKey, folder.c_str(), static_cast<std::int64_t>(folder.size() + 1));
    }
    int index(const char* id) const { return drums->findParameter(id, 0); }
    void set(const char* id, float v) { drums->setParameter(index(id), v); }
    float get(const char* id) const { return drums->getParameter(index(id)); }
    /** Every layer off, then the metal layer alone as a steady tone of hz at key 36. */
    void metalTone(float hz, float decay = 1.0f)
    {
        for (int row : Olvex::J5M::drumLayerOnRow)
            drums->setParameter(row, 0.0f);
        set("MKtOn", 1.0f);
        set("MKtFreq", (hz - 30.0f) / 970.0f);
        for (const char* id : {"MKtHarmLevel", "MKtHarmWidth", "MKtFM", "MKtFM2", "MKtDist", "MKtPitch", "MKtAttack",
                               "MKtSpike", "MKtHold"})
            set(id, 0.0f);
        set("MKtLevel", 1.0f);
        set("MKtDecay", decay);
    }
    /** Renders frames from now with events at frames relative to now. */
    void render(const std::vector<TimedEvent>& events, std::int64_t frames)
    {
        left.clear();
        right.clear();
        renderMore(events, frames);
    }
    /** The same, appending to what was rendered. */
    void renderMore(const std::vector<TimedEvent>& events, std::int64_t frames)
    {
        std::vector<TimedEvent> shifted = events;
        for (TimedEvent& e : shifted)
            e.frame += driver.position();
        const std::size_t at = left.size();
        left.resize(at + static_cast<std::size_t>(frames), 0.0f);
        right.resize(left.size(), 0.0f);
        std::size_t next = 0;
        for (std::int64_t done = 0; done < frames; done += block)
        {
            const std::int64_t n = std::min<std::int64_t>(block, frames - done);
            driver.renderBlock(left.data() + at + done, right.data() + at + done, n, shifted.data(), shifted.size(), next);
        }
    }
    [[nodiscard]] float peak(std::size_t from = 0, std::size_t to = SIZE_MAX) const
    {
        float p = 0.0f;
        for (std::size_t i = from; i < std::min(to, left.size()); ++i)
            p = std::max({p, std::fabs(left[i]), std::fabs(right[i])});
        return p;
    }

    TestPatch patch;
    BlockDriver driver;
    DrumSynth* drums;
    float rate;
    int block;
    std::vector<float> left, right;
};
} // namespace DrumTest

#pragma once

#include <atomic>
#include <string>
#include <vector>

namespace Znt
{
/** A list of named float outputs that an analysis effect publishes: values and names of the
    same length and order.

    Outputs are added on the main thread while the owner is built (never once voices render);
    values are written by voices on the audio thread and read anywhere, each as a relaxed atomic
    float (a plain move on x86-64), so a reader sees a whole value, not a torn one. */
class ZntQmodSource
{
public:
    ZntQmodSource() = default;
    ZntQmodSource(const ZntQmodSource&) = delete;
    ZntQmodSource& operator=(const ZntQmodSource&) = delete;

    /** Appends an output with its name and initial value. Main thread, before rendering. */
    void addOutput(const std::string& name, float initialValue)
    {
        names.push_back(name);
        values.push_back(initialValue);
    }

    [[nodiscard]] int getNumOutputs() const noexcept { return static_cast<int>(values.size()); }
    /** The output's name; empty for an index outside the list. */
    [[nodiscard]] const std::string& getOutputName(int index) const noexcept
    {
        static const std::string none;
        return index >= 0 && index < getNumOutputs() ? names[static_cast<std::size_t>(index)] : none;
    }
    /** The output's value; 0 for an index outside the list. Any thread. */
    [[nodiscard]] float getOutputValue(int index) const noexcept
    {
        if (index < 0 || index >= getNumOutputs())
            return 0.0f;
        return std::atomic_ref<float>(values[static_cast<std::size_t>(index)]).load(std::memory_order_relaxed);
    }
    /** Sets the output's value; an index outside the list is ignored. Audio thread. */
    void setOutputValue(int index, float value) noexcept
    {
        if (index >= 0 && index < getNumOutputs())
            std::atomic_ref<float>(values[static_cast<std::size_t>(index)]).store(value, std::memory_order_relaxed);
    }

private:
    std::vector<std::string> names;
    mutable std::vector<float> values;
};
} // namespace Znt

#pragma once

#include "platform/os/Alerts.h"

#include <deque>
#include <mutex>
#include <vector>

namespace V3Test
{
/** An alert backend that records every alert and answers from a queue (the default button
    when the queue is empty). It installs itself on construction and puts the previous backend
    back on destruction. */
class RecordingAlerts final : public Tolvane::Platform::AlertBackend
{
public:
    RecordingAlerts();
    ~RecordingAlerts() override;
    RecordingAlerts(const RecordingAlerts&) = delete;
    RecordingAlerts& operator=(const RecordingAlerts&) = delete;

    int show(const Tolvane::Platform::AlertRequest& request) override;

    /** Answers the next alerts will get, in order. */
    void queueAnswers(std::vector<int> answers);

    /** Every alert shown since construction or clear(), oldest first. */
    [[nodiscard]] std::vector<Tolvane::Platform::AlertRequest> alerts() const;

    [[nodiscard]] std::size_t count() const;
    void clear();

private:
    mutable std::mutex mutex;
    std::vector<Tolvane::Platform::AlertRequest> recorded;
    std::deque<int> answers;
    Tolvane::Platform::AlertBackend* previous;
};
} // namespace V3Test

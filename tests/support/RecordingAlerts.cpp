#include "tests/support/RecordingAlerts.h"

namespace V3Test
{
RecordingAlerts::RecordingAlerts() : previous(Tolvane::Platform::setAlertBackend(this))
{
}

RecordingAlerts::~RecordingAlerts()
{
    Tolvane::Platform::setAlertBackend(previous);
}

int RecordingAlerts::show(const Tolvane::Platform::AlertRequest& request)
{
    std::lock_guard<std::mutex> lock(mutex);
    recorded.push_back(request);
    if (answers.empty())
        return Tolvane::Platform::kAlertDefaultButton;
    const int answer = answers.front();
    answers.pop_front();
    return answer;
}

void RecordingAlerts::queueAnswers(std::vector<int> next)
{
    std::lock_guard<std::mutex> lock(mutex);
    answers.insert(answers.end(), next.begin(), next.end());
}

std::vector<Tolvane::Platform::AlertRequest> RecordingAlerts::alerts() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return recorded;
}

std::size_t RecordingAlerts::count() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return recorded.size();
}

void RecordingAlerts::clear()
{
    std::lock_guard<std::mutex> lock(mutex);
    recorded.clear();
    answers.clear();
}
} // namespace V3Test

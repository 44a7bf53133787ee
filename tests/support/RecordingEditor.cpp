#include "tests/support/RecordingEditor.h"

#include "kernel/NumberText.h"

#include <algorithm>

namespace V3Test
{
RecordingEditor::RecordingEditor(AudioEffect* effect) : AEffEditor(effect)
{
    rect.right = 640;
    rect.bottom = 480;
}

RecordingEditor::~RecordingEditor()
{
    calls->push_back("destroyed");
}

bool RecordingEditor::open(void* parentWindow)
{
    calls->push_back("open");
    if (openResult)
        AEffEditor::open(parentWindow);
    return openResult;
}

void RecordingEditor::close()
{
    calls->push_back("close");
    AEffEditor::close();
}

void RecordingEditor::idle()
{
    calls->push_back("idle");
}

bool RecordingEditor::onWheel(float distance)
{
    lastWheel = distance;
    calls->push_back("onWheel " + Tolvane::formatFixed(distance, 1));
    return wheelResult;
}

void RecordingEditor::restoreViewState()
{
    calls->push_back("restoreViewState");
}

void RecordingEditor::saveViewState()
{
    calls->push_back("saveViewState");
}

void RecordingEditor::pluginSuspended()
{
    calls->push_back("pluginSuspended");
}

void RecordingEditor::pluginResumed()
{
    calls->push_back("pluginResumed");
}

int RecordingEditor::count(const std::string& call) const
{
    return static_cast<int>(std::count(calls->begin(), calls->end(), call));
}
} // namespace V3Test

#pragma once

#include "kernel/VstPlugin.h"
#include "platform/vst2/AEffEditor.h"

#include <memory>
#include <string>
#include <vector>

namespace V3Test
{
/** An editor double: records every call the plug-in object makes on its editor, in order
    ("open", "close", "idle", "onWheel 1.5", "restoreViewState", "saveViewState",
    "pluginSuspended", "pluginResumed", "destroyed"). The log is shared, so a test can still
    read it after the plug-in object deleted its editor. */
class RecordingEditor : public AEffEditor, public Tolvane::VstPlugin::EditorHooks
{
public:
    using Log = std::vector<std::string>;

    explicit RecordingEditor(AudioEffect* effect = nullptr);
    ~RecordingEditor() override;

    bool open(void* parentWindow) override;
    void close() override;
    void idle() override;
    bool onWheel(float distance) override;
    void restoreViewState() override;
    void saveViewState() override;
    void pluginSuspended() override;
    void pluginResumed() override;

    /** The shared call log. */
    [[nodiscard]] std::shared_ptr<Log> log() const { return calls; }
    /** How many times call appears in the log. */
    [[nodiscard]] int count(const std::string& call) const;

    bool openResult = true;   ///< what open answers
    bool wheelResult = true;  ///< what onWheel answers
    float lastWheel = 0.0f;   ///< distance of the last onWheel

private:
    std::shared_ptr<Log> calls = std::make_shared<Log>();
};
} // namespace V3Test

#pragma once

#include "ui/ioconfig/CloseModalPanelButton.h"
#include "ui/ioconfig/IoConfigClassNames.h"
#include "ui/ioconfig/Panel.h"

#include "kernel/Json.h"

namespace Tolvane
{
class VstPlugin;
}

namespace Znt
{
/** The audio and MIDI configuration panel: the host's configuration, read afresh ('znt4') as
    the panel is built, a close button and, only after an answer that parsed, the five widgets
    that show and change it. Shown as the editor frame's modal view; taken off, it releases
    itself. Editor thread only. */
class IoConfigPanel : public Tolvane::Panel<&ioConfigPanelClassName>
{
public:
    using CloseButton = Tolvane::CloseModalPanelButton<&ioConfigCloseButton>;

    /** configuration: the button's copy, replaced by the panel's own answer. */
    IoConfigPanel(Tolvane::VstPlugin* plugin, const picojson::value& configuration);
    ~IoConfigPanel() override;

    [[nodiscard]] bool releaseWhenRemoved() const override { return true; }
    /** The configuration that the widgets show and change. */
    [[nodiscard]] const picojson::value& getConfiguration() const noexcept { return configuration; }
    [[nodiscard]] picojson::value& getConfiguration() noexcept { return configuration; }

private:
    picojson::value configuration;
};
} // namespace Znt

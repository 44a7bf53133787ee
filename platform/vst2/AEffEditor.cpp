#include "platform/vst2/AEffEditor.h"

AEffEditor::AEffEditor(AudioEffect* effect_) noexcept : effect(effect_) {}

AEffEditor::~AEffEditor() = default;

bool AEffEditor::getRect(ERect** r)
{
    if (r == nullptr)
        return false;
    *r = &rect;
    return true;
}

bool AEffEditor::open(void* parentWindow)
{
    systemWindow = parentWindow;
    return true;
}

void AEffEditor::close()
{
    systemWindow = nullptr;
}

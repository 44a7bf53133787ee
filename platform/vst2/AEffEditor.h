#pragma once

#include "platform/vst2/VstInterface.h"

class AudioEffect;

/** Base of an effect's editor window. The effect owns its editor and reaches it through the
    editor opcodes of its dispatcher; all calls come on the host's main thread. */
class AEffEditor
{
public:
    explicit AEffEditor(AudioEffect* effect = nullptr) noexcept;
    virtual ~AEffEditor();

    AEffEditor(const AEffEditor&) = delete;
    AEffEditor& operator=(const AEffEditor&) = delete;

    /** Hands out the editor rectangle (top and left 0, right = width, bottom = height in pixels);
        the record stays owned by the editor. Returns true when rect was set. */
    virtual bool getRect(ERect** rect);

    /** Opens the editor inside the host's parent window. The base remembers the window. */
    virtual bool open(void* parentWindow);

    /** Closes the editor; the base forgets the parent window. */
    virtual void close();

    /** True between a successful open and close. */
    [[nodiscard]] virtual bool isOpen() const { return systemWindow != nullptr; }

    /** Regular idle call from the host (and from the effect's own idle timer). */
    virtual void idle() {}

    /** A mouse-wheel step forwarded by the host; distance in wheel steps, negative is down.
        Returns true when the editor used it. */
    virtual bool onWheel(float distance) { return false; }

    [[nodiscard]] AudioEffect* getEffect() const noexcept { return effect; }
    [[nodiscard]] void* getSystemWindow() const noexcept { return systemWindow; }

protected:
    AudioEffect* effect = nullptr;
    void* systemWindow = nullptr;
    ERect rect;
};

#pragma once

#include "kernel/Json.h"

#include <functional>
#include <string>
#include <vector>

namespace Tolvane
{
/** Interface of every object whose state is a JSON value: the state as text (plain JSON in the
    engine's layout, or its zlib stream, which begins with the letter x), restoring from either
    form, saving to and loading from files, and reporting parse errors.

    A subclass implements the two value forms, getState(picojson::value&) and
    setState(const picojson::value&). Overriding one overload of getState or setState hides the
    others: add `using Serializable::getState; using Serializable::setState;` to the subclass.
    Main thread only (the last parse error is process-wide). */
class Serializable
{
public:
    /** Called with the parsed value before it is applied; may change it in place. */
    using StateHook = std::function<void(picojson::value&)>;

    /** Called on each string member found by updateValueForKeys; may change it in place. */
    using KeyAction = std::function<void(std::string&)>;

    Serializable() = default;
    virtual ~Serializable() = default;

    /** Writes the state to path, replacing the file: the deflated state when compressed,
        else the JSON text. Returns true when the whole file was written; false (nothing
        written) when it cannot be opened. */
    virtual bool saveToFile(const std::string& path, bool compressed);

    /** Reads a plain JSON file (no deflated form) and applies it with setState(value).
        False when the file cannot be read or parsed (jonParseError is not called on this road)
        or when setState refuses the value. */
    virtual bool loadFromFile(const std::string& path);

    /** The state as text: the engine's JSON text, or when compressed its zlib stream (the plain
        text if compression fails). */
    virtual std::string getState(bool compressed);

    /** setStateWithHook(text, a hook that does nothing). */
    virtual bool setState(const std::string& text);

    /** Restores the state from text. An empty text gives false. A text longer than 2 bytes that
        begins with 'x' is inflated (size-capped) and the result parsed as JSON; a stream that
        does not inflate gives false. Otherwise the text is parsed; on a parse error
        jonParseError(message) is called and the result is false. Then hook(value) and
        setState(value). On every failure the object's state is unchanged. */
    virtual bool setStateWithHook(const std::string& text, const StateHook& hook);

    /** Fills out (an empty object) with the state. */
    virtual void getState(picojson::value& out) = 0;
    /** The state writer and reader of the JSON value under their other names. */
    void getStateValue(picojson::value& out) { getState(out); }
    bool setStateValue(const picojson::value& value) { return setState(value); }

    /** Restores the state from value; true on success. Outside data: read it kind-checked
        (kernel/Json.h). */
    virtual bool setState(const picojson::value& value) = 0;

    /** Reports a text that does not parse. The base records
        "Serializable::jonParseError: " + message as lastParseError() and shows it nowhere;
        overrides that show it should still call the base. */
    virtual void jonParseError(const std::string& message);

    /** The text of the last parse error recorded by the base jonParseError (process-wide). */
    [[nodiscard]] static const std::string& lastParseError();

    /** Walks value depth first (arrays in order, object members in key order) and calls action on
        every string member whose key is in keys; the walk continues into every member. */
    static void updateValueForKeys(picojson::value& value, const std::vector<std::string>& keys,
                                   const KeyAction& action);

protected:
    Serializable(const Serializable&) = default;
    Serializable& operator=(const Serializable&) = default;

private:
    bool applyParsed(const std::string& text, const StateHook& hook);
};
} // namespace Tolvane

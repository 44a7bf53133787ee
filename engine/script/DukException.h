#pragma once

#include <exception>
#include <string>
#include <utility>

/** A native exception carrying a script-side message. */
class DukException : public std::exception
{
public:
    explicit DukException(std::string text) : message(std::move(text)) {}
    [[nodiscard]] const char* what() const noexcept override { return message.c_str(); }

private:
    std::string message;
};

/** A failed protected call of a script method from native code. The message is the "stack"
    text of the thrown value ("undefined" for a value that has none). */
class DukErrorException : public DukException
{
public:
    using DukException::DukException;
};

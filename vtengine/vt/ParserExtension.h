#pragma once

#include <string_view>

namespace vtengine
{

// Receiver of a hooked DCS data string: the parser passes it every data byte and calls
// finalize() when the string ends, then destroys it.
class ParserExtension
{
  public:
    virtual ~ParserExtension() = default;

    // A run of data bytes; by default each byte in order. Implementations that override only
    // the one-byte form bring this one into scope with `using ParserExtension::pass;`.
    virtual void pass(std::string_view chars)
    {
        for (char const ch: chars)
            pass(ch);
    }

    virtual void pass(char ch) = 0;

    // The data string ended.
    virtual void finalize() = 0;
};

} // namespace vtengine

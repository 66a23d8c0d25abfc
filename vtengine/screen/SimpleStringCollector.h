#pragma once

// The plain receiver of a DCS data string: collects the bytes and hands the whole text to a
// completion when the string ends.

#include <vtengine/vt/ParserExtension.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace vtengine
{

class SimpleStringCollector final: public ParserExtension
{
  public:
    // Data strings are the child's to make as long as it likes; a collector keeps at most this
    // many bytes by default and drops the rest, which leaves room for any status request and for
    // several hundred capability names.
    static constexpr size_t DefaultMaxLength = 65536;

    using Completion = std::function<void(std::string_view text, bool truncated)>;

    explicit SimpleStringCollector(Completion completion, size_t maxLength = DefaultMaxLength):
        _completion(std::move(completion)), _maxLength(maxLength)
    {
    }

    void pass(std::string_view chars) override
    {
        auto const room = _maxLength - std::min(_text.size(), _maxLength);
        if (chars.size() > room)
        {
            _truncated = true;
            chars = chars.substr(0, room);
        }
        _text.append(chars);
    }

    void pass(char ch) override { pass(std::string_view(&ch, 1)); }

    void finalize() override
    {
        if (_completion)
            _completion(_text, _truncated);
        _text.clear();
        _truncated = false;
    }

  private:
    Completion _completion;
    size_t _maxLength;
    std::string _text;
    bool _truncated = false;
};

} // namespace vtengine

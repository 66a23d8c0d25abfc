#pragma once

#include <core/log/Category.h>
#include <core/log/Sink.h>

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace core::log
{

// Collects the output of one category (by exact name), or of all for the empty tag, into a text,
// enabling the captured categories for its life. Formatters are left as they are.
class ScopedCapture
{
  public:
    explicit ScopedCapture(std::string_view tag);
    ~ScopedCapture();

    ScopedCapture(ScopedCapture const&) = delete;
    ScopedCapture& operator=(ScopedCapture const&) = delete;
    ScopedCapture(ScopedCapture&&) = delete;
    ScopedCapture& operator=(ScopedCapture&&) = delete;

    [[nodiscard]] std::string text() const;
    // The text cut at line feeds, empty pieces dropped.
    [[nodiscard]] std::vector<std::string> lines() const;
    // Lines holding the needle; the empty needle counts every line.
    [[nodiscard]] std::size_t countLinesContaining(std::string_view needle) const;
    [[nodiscard]] bool contains(std::string_view needle) const;

  private:
    struct Saved
    {
        Category* category;
        Sink* sink;
        bool enabled;
    };

    void capture(Category& category);

    mutable std::mutex _mutex;
    std::string _text;
    Sink _sink;
    std::vector<Saved> _saved;
};

} // namespace core::log

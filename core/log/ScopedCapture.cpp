/*
 * Redirects log categories into a string for as long as the object lives, then puts their sinks
 * and switches back. Construction saves and replaces the state of one category or of all, and the
 * queries read the collected text under the mutex that the sink callback takes. Overlapping
 * captures of a category must end in reverse order, since each restores what it found.
 */
#include <core/log/ScopedCapture.h>

#include <algorithm>

namespace core::log
{

ScopedCapture::ScopedCapture(std::string_view tag):
    _sink { true, [this](std::string_view const& text) {
               auto const lock = std::scoped_lock { _mutex };
               _text.append(text);
           } }
{
    auto& registry = categoryRegistry();
    if (tag.empty())
    {
        for (auto* category: registry)
            capture(*category);
        return;
    }
    auto const found = std::ranges::find_if(registry, [tag](Category const* category) { return category->name == tag; });
    // An unknown tag captures nothing and reports no error; the text just stays empty.
    if (found != registry.end())
        capture(**found);
}

void ScopedCapture::capture(Category& category)
{
    // Must come before the two assignments, which overwrite the values saved here.
    _saved.push_back({ &category, category.sink, !category.disabled });
    category.disabled = false;
    category.sink = &_sink;
}

ScopedCapture::~ScopedCapture()
{
    // Runs before the members are destroyed, so no category is left pointing at the dead `_sink`.
    for (auto const& saved: _saved)
    {
        saved.category->sink = saved.sink;
        saved.category->disabled = !saved.enabled;
    }
}

std::string ScopedCapture::text() const
{
    auto const lock = std::scoped_lock { _mutex };
    return _text;
}

std::vector<std::string> ScopedCapture::lines() const
{
    auto const lock = std::scoped_lock { _mutex };
    auto result = std::vector<std::string> {};
    auto rest = std::string_view { _text };
    while (!rest.empty())
    {
        auto const newline = rest.find('\n');
        // Empty lines are dropped, so indexes count non-empty lines only.
        if (auto const piece = rest.substr(0, newline); !piece.empty())
            result.emplace_back(piece);
        if (newline == std::string_view::npos)
            break;
        rest.remove_prefix(newline + 1);
    }
    return result;
}

std::size_t ScopedCapture::countLinesContaining(std::string_view needle) const
{
    auto const all = lines();
    return static_cast<std::size_t>(std::ranges::count_if(all, [needle](std::string const& line) { return line.contains(needle); }));
}

bool ScopedCapture::contains(std::string_view needle) const
{
    // Searches the raw text, so unlike countLinesContaining a needle may span a newline.
    auto const lock = std::scoped_lock { _mutex };
    return _text.contains(needle);
}

} // namespace core::log

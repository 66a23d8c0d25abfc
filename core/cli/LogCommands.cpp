#include <core/cli/LogCommands.h>

#include <fmt/format.h>

#include <algorithm>
#include <iostream>
#include <vector>

namespace core::log
{

namespace
{
    // Blanks between the name column and the "; " separator.
    constexpr auto TagColumnGap = std::size_t { 2 };
} // namespace

// The alignment is part of each field's format, so the stream's own state is never changed.
void printTagList()
{
    auto categories = std::vector<Category const*>(categoryRegistry().begin(), categoryRegistry().end());
    std::ranges::sort(categories, {}, &Category::name);
    auto width = std::size_t { 0 };
    for (auto const* category: categories)
        if (!category->hidden)
            width = std::max(width, category->name.size());
    auto out = std::string {};
    for (auto const* category: categories)
        if (!category->hidden)
            out += fmt::format("{:<{}}; {}\n", category->name, width + TagColumnGap, category->description);
    std::cout << out << std::flush;
}

void enableTag(std::string_view tag, bool enabled)
{
    for (auto* category: categoryRegistry())
        if (category->name == tag)
            category->disabled = !enabled;
}

void setAllFormatters(Formatter const& formatter)
{
    for (auto* category: categoryRegistry())
        category->formatter = formatter;
}

} // namespace core::log

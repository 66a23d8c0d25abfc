/*
 * Keeps the list of log categories and switches them on or off by tag patterns. Each category adds
 * itself to one shared registry when constructed, and the definitions at the end fill it during
 * static initialization. selectTags and unmatchedTagPatterns split their text with the same helper
 * and compare with the same matcher, so a pattern reported as unmatched is one that enables
 * nothing. The registry has no lock of its own.
 */
#include <core/log/Category.h>
#include <core/log/Sink.h>

#include <algorithm>

namespace core::log
{

namespace
{
    constexpr std::string_view AllTags = "all";
    constexpr std::string_view ErrorTag = "error";

    // Calls `visit` for each comma-separated piece; a trailing comma adds no piece.
    template <typename Visit>
    void forEachPattern(std::string_view tags, Visit visit)
    {
        // Pieces are not trimmed: "pty, vt.grid" yields "pty" and " vt.grid", and the blank keeps
        // the second from matching. "a,,b" does yield an empty piece in the middle.
        while (!tags.empty())
        {
            auto const comma = tags.find(',');
            visit(tags.substr(0, comma));
            if (comma == std::string_view::npos)
                break;
            tags.remove_prefix(comma + 1);
        }
    }
} // namespace

Category::Category(std::string_view name, std::string_view description, State state, Visibility visibility):
    name { name },
    description { description },
    disabled { state == State::Disabled },
    hidden { visibility == Visibility::Hidden },
    sink { &consoleSink() }
{
    categoryRegistry().push_back(this);
}

Category::~Category()
{
    std::erase(categoryRegistry(), this);
}

std::vector<Category*>& categoryRegistry()
{
    // A function-local static exists as soon as the first category's constructor asks for it,
    // whatever the initialization order. It is complete before that constructor ends, so it also
    // outlives static categories, whose destructors still erase from it.
    static std::vector<Category*> registry;
    return registry;
}

bool tagPatternMatches(std::string_view pattern, Category const& category)
{
    if (pattern.empty())
        return false;
    // Only a final '*' is special. "pty.*" matches "pty.input" but not "pty", "pty*" matches both,
    // and "*" alone leaves an empty prefix that matches every name.
    if (pattern.back() == '*')
        return category.name.starts_with(pattern.substr(0, pattern.size() - 1));
    return category.name == pattern;
}

void selectTags(std::string_view tags)
{
    for (auto* category: categoryRegistry())
    {
        // "all" counts only as the whole text; in "all,pty" it is an ordinary pattern that must
        // equal a category name.
        auto enable = tags == AllTags;
        if (!enable)
            forEachPattern(tags, [&](std::string_view pattern) { enable = enable || tagPatternMatches(pattern, *category); });
        // The flag is written for every category, so a new selection replaces the previous one
        // instead of adding to it. Empty text leaves just "error" enabled.
        category->disabled = !enable && category->name != ErrorTag;
    }
}

std::vector<std::string> unmatchedTagPatterns(std::string_view tags)
{
    auto unmatched = std::vector<std::string> {};
    if (tags == AllTags)
        return unmatched;
    forEachPattern(tags, [&](std::string_view pattern) {
        // An empty piece, as in "pty,,vt.grid", matches nothing but is not worth reporting as a
        // mistake.
        if (pattern.empty())
            return;
        auto const& registry = categoryRegistry();
        if (std::ranges::none_of(registry, [&](Category const* category) { return tagPatternMatches(pattern, *category); }))
            unmatched.emplace_back(pattern);
    });
    return unmatched;
}

// Defined here, beside the registry, so that every program that logs registers all of them and
// the tag list is the same whatever a program links.
using enum Category::State;
using enum Category::Visibility;

// clang-format off
Category ErrorLog           { "error",                "Error Logger",                                                  Enabled,  Listed };
Category BufferObjectLog    { "BufferObject",         "Logs buffer object pool activity.",                             Disabled, Hidden };
Category PtyLog             { "pty",                  "Logs general PTY information.",                                 Disabled, Listed };
Category PtyInputLog        { "pty.input",            "Logs PTY raw input.",                                           Disabled, Listed };
Category PtyOutputLog       { "pty.output",           "Logs PTY raw output.",                                          Disabled, Listed };
Category PtyPlacementLog    { "pty.placement",        "Logs moving session processes into their own systemd scopes.",  Disabled, Listed };
Category VtSessionLog       { "vt.session",           "Logs general terminal events.",                                 Disabled, Listed };
Category VtInputLog         { "vt.input",             "Logs terminal keyboard/mouse input events.",                    Disabled, Listed };
// Apart from "error" the one category that starts enabled; selectTags turns it off unless a
// pattern matches it.
Category VtParserLog        { "vt.parser",            "Logs terminal parser errors.",                                  Enabled,  Hidden };
Category VtTraceSequenceLog { "vt.trace.sequence",    "Logs terminal screen trace.",                                   Disabled, Listed };
Category VtRenderBufferLog  { "vt.renderbuffer",      "Render Buffer Objects",                                         Disabled, Listed };
Category VtStatusLineLog    { "vt.statusline",        "Logs indicator status-line command runs.",                      Disabled, Listed };
Category VtViewportLog      { "vt.viewport",          "Logs viewport details.",                                        Disabled, Listed };
Category VtGridLog          { "vt.grid",              "Grid related",                                                  Disabled, Hidden };
Category VtCaptureBufferLog { "vt.ext.capturebuffer", "Capture Buffer debug logging.",                                 Disabled, Hidden };
// clang-format on

} // namespace core::log

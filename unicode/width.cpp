/*
 * Measures terminal columns for one code point, one grapheme cluster or a whole UTF-8 text. A text
 * is decoded to UTF-32 and cut into clusters, whose widths are summed. A cluster of two or more
 * code points goes through the accumulator, which needs them in order, because selectors, joiners,
 * viramas and modifiers act on the state left by earlier ones. It keeps finished parts apart from
 * the current part, so that a later code point can still change the current one.
 */
#include <unicode/codepoint_properties.h>
#include <unicode/grapheme_segmenter.h>
#include <unicode/utf8.h>
#include <unicode/width.h>

#include <algorithm>

namespace unicode
{

namespace
{
    constexpr char32_t zero_width_joiner = 0x200D;
    constexpr char32_t text_presentation_selector = 0xFE0E;  // VS15
    constexpr char32_t emoji_presentation_selector = 0xFE0F; // VS16
    constexpr char32_t first_emoji_modifier = 0x1F3FB;
    constexpr char32_t last_emoji_modifier = 0x1F3FF;
    // DEL is printed, not ignored, and the scanner's ASCII path counts it as one column; every
    // other measure must agree, although the table gives a control no width.
    constexpr char32_t delete_character = 0x7F;
} // namespace

int codepoint_width(char32_t codepoint) noexcept
{
    if (codepoint == delete_character)
        return 1;
    return codepoint_properties::get(codepoint).char_width;
}

bool is_pictographic_or_regional_indicator(char32_t codepoint) noexcept
{
    auto const& properties = codepoint_properties::get(codepoint);
    return properties.extended_pictographic()
           || properties.grapheme_cluster_break == grapheme_cluster_break::Regional_Indicator;
}

void cluster_width_accumulator::add(char32_t codepoint) noexcept
{
    auto const& properties = codepoint_properties::get(codepoint);
    std::uint32_t const w = codepoint == delete_character ? 1 : properties.char_width;
    bool const isRegionalIndicator = properties.grapheme_cluster_break == grapheme_cluster_break::Regional_Indicator;

    // Updated before the early returns below, so an indicator swallowed after a ZWJ still counts
    // towards the run. Any other code point resets it.
    auto const oldRun = regional_indicator_run;
    regional_indicator_run = isRegionalIndicator ? oldRun + 1 : 0;

    if (after_zwj)
    {
        after_zwj = false;
        return;
    }

    if (codepoint == zero_width_joiner)
    {
        // After a virama the joiner is part of the conjunct: after_virama stays set, so the next
        // consonant still joins.
        if (!after_virama)
        {
            after_zwj = true;
            // With 0 here, a VS15 that follows the swallowed code point cannot narrow the part, as
            // that step requires a base_width of 2.
            base_width = 0;
        }
        return;
    }

    if (codepoint == emoji_presentation_selector && base_modifiable)
    {
        auto const& baseProperties = codepoint_properties::get(base);
        if (baseProperties.emoji_variation_base() && baseProperties.char_width == 1)
            current_width = 2;
        base_modifiable = false;
        return;
    }

    if (codepoint == text_presentation_selector && base_modifiable)
    {
        // Narrows a two-column base once: a further VS15 finds it one column wide already, so a
        // visible base never shrinks below one column.
        if (codepoint_properties::get(base).emoji_variation_base() && base_width == 2)
        {
            // current_width stays 2 and the column comes off the finished parts instead: a lone
            // wide emoji gives -1 + 2 = 1.
            --committed_width;
            base_width = 1;
        }
        return;
    }

    // The first indicator of a pair has already brought its width. A third one has oldRun 2 and is
    // measured as a new part.
    if (isRegionalIndicator && oldRun % 2 == 1)
    {
        base = codepoint; // the second of a pair
        return;
    }

    // A skin tone on an emoji or flag adds nothing; after any other base it is measured like an
    // ordinary code point.
    if (codepoint >= first_emoji_modifier && codepoint <= last_emoji_modifier
        && is_pictographic_or_regional_indicator(base))
        return;

    if (w > 0)
    {
        // For two one-column consonants around a virama the width goes from 1 to 2; a third joined
        // consonant leaves it at 2.
        if (after_virama)
            current_width = 2; // a consonant joined by a virama: the conjunct is two columns
        else
        {
            committed_width += current_width;
            current_width = static_cast<std::int32_t>(w);
        }
        base = codepoint;
        base_width = w;
        base_modifiable = true;
        after_virama = false;
        return;
    }

    if (properties.virama())
    {
        after_virama = true;
        return;
    }

    if (properties.general_category == general_category::Spacing_Mark && base_modifiable)
    {
        current_width = 2;
        // A second spacing mark or a later variation selector then leaves the width alone.
        base_modifiable = false;
    }
    after_virama = false;
}

int cluster_width_accumulator::width() const noexcept
{
    return std::max(0, committed_width + current_width);
}

int grapheme_cluster_width(std::u32string_view cluster) noexcept
{
    if (cluster.empty())
        return 0;
    if (cluster.size() == 1)
        return codepoint_width(cluster.front());
    cluster_width_accumulator accumulator;
    for (char32_t const c: cluster)
        accumulator.add(c);
    return accumulator.width();
}

int string_width(std::string_view text)
{
    auto const codepoints = utf8_to_utf32(text);
    if (codepoints.empty())
        return 0;
    int total = 0;
    grapheme_segmenter segmenter(codepoints);
    // The segmenter already stands on the first cluster, so that one is added before the loop
    // advances.
    total += grapheme_cluster_width(*segmenter);
    while (segmenter.codepoints_available())
    {
        ++segmenter;
        total += grapheme_cluster_width(*segmenter);
    }
    return total;
}

} // namespace unicode

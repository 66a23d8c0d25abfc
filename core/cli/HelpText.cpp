/*
 * Renders a command tree as help text: the root's description, one usage line per leaf command,
 * then a section for each leaf and for each command with options or free arguments. Renderer walks
 * the tree once for the usage lines and once for the sections, appending to one string. Line
 * breaks are worked out on unstyled lengths, so escape sequences for colours and links do not
 * shift the layout; texts are therefore wrapped first and styled afterwards, and usage pieces
 * carry their plain length along. Lengths and columns are counted in bytes.
 */
#include <core/cli/HelpText.h>

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

namespace core::cli
{

namespace
{

    // Blanks per indentation unit of the help layout.
    constexpr auto IndentUnit = std::size_t { 4 };
    // In blanks, the usage lines and section headings are indented by 4, descriptions by 8 and
    // option rows by 12.
    constexpr auto SynopsisIndent = IndentUnit;
    constexpr auto HeadingIndent = IndentUnit;
    constexpr auto DescriptionIndent = 2 * IndentUnit;
    constexpr auto OptionRowIndent = 3 * IndentUnit;
    // A command description continues one column further in than its first line.
    constexpr auto DescriptionContinuation = DescriptionIndent + 1;
    // The gap between the widest option synopsis and the description column.
    constexpr auto OptionGap = std::size_t { 2 };
    constexpr auto ResetSequence = std::string_view { "\x1b[m" };
    constexpr auto DefaultWord = std::string_view { "default:" };

    std::string blanks(std::size_t count)
    {
        return std::string(count, ' ');
    }

    // A text built from styled pieces, with the length it has when printed without styling.
    struct Piece
    {
        std::string styled;
        std::size_t plain = 0;

        void raw(std::string_view text)
        {
            // A line break and the blanks after it count towards the plain length like other
            // bytes.
            styled += text;
            plain += text.size();
        }
        void styledPiece(Stylizer const& style, std::string_view text, HelpElement element)
        {
            // The stylizer may add escape sequences, so the length is taken from the text and not
            // from its result.
            styled += style(text, element);
            plain += text.size();
        }
        void append(Piece const& other)
        {
            styled += other.styled;
            plain += other.plain;
        }
    };

    bool isAsciiLetter(char c) noexcept
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    }

    // A link ends at a blank or a line break: a line feed inside an OSC 8 address would break
    // the sequence on the terminal.
    std::size_t linkEnd(std::string_view text, std::size_t from) noexcept
    {
        auto const end = text.find_first_of(" \n", from);
        return end == std::string_view::npos ? text.size() : end;
    }

    // Colours the text and, if asked, turns each address with "://" into a terminal hyperlink. An
    // element without a colour entry gets neither a colour nor a reset sequence.
    std::string styleText(HelpDisplayStyle const& style, std::string_view text, HelpElement element)
    {
        auto colour = std::string_view {};
        auto reset = std::string_view {};
        if (style.colors)
        {
            if (auto const entry = style.colors->find(element); entry != style.colors->end())
            {
                colour = entry->second;
                reset = ResetSequence;
            }
        }
        if (!style.hyperlink)
            return fmt::format("{}{}{}", colour, text, reset);

        auto result = std::string {};
        auto p = std::size_t { 0 };
        while (text.size() >= 3 && p + 3 <= text.size())
        {
            auto const i = text.find("://", p);
            // A text that begins with "://" has no scheme in front, so the search stops and the
            // whole text is printed without links.
            if (i == std::string_view::npos || i == 0)
                break;
            auto s = i;
            while (s > p && isAsciiLetter(text[s - 1]))
                --s;
            auto const e = linkEnd(text, i + 3);
            auto const link = text.substr(s, e - s);
            // The text before the link is coloured and reset, then the link follows uncoloured,
            // with the address serving both as target and as visible text. The last sequence has
            // an empty address, which closes the link.
            fmt::format_to(std::back_inserter(result),
                           "{}{}{}\x1b]8;;{}\x1b\\{}\x1b]8;;\x1b\\",
                           colour,
                           text.substr(p, s - p),
                           reset,
                           link,
                           link);
            p = e;
        }
        // Writes what follows the last link, or the whole text when there was none.
        fmt::format_to(std::back_inserter(result), "{}{}{}", colour, text.substr(p), reset);
        return result;
    }

    // Fills lines up to the width, breaking at blanks; a line feed in the text forces a break.
    // `column` is 1-based, where the next byte goes, and is advanced for the caller.
    std::string wrap(std::string_view text, std::size_t indent, std::size_t width, std::size_t& column)
    {
        auto output = std::string {};
        auto p = std::size_t { 0 };
        // Holds what to skip at the start of the next line: blanks after a break at the width,
        // line feeds after a forced one. Several line feeds in a row therefore give a single
        // break, and blanks that follow a line feed are kept as indentation.
        auto separator = ' ';
        while (true)
        {
            while (p < text.size() && text[p] == separator)
                ++p;
            auto const rest = text.substr(p);
            auto line = std::string_view {};
            auto consumed = std::size_t { 0 };
            // As long as a line feed lies ahead, the text up to it is written as one line, less
            // its trailing blanks, whatever its length. The width applies to the text after the
            // last line feed.
            if (auto const newline = rest.find('\n'); newline != std::string_view::npos)
            {
                line = rest.substr(0, newline);
                consumed = newline;
                if (auto const last = line.find_last_not_of(' '); last != std::string_view::npos)
                    line = line.substr(0, last + 1);
                else
                    line = {};
                separator = '\n';
            }
            else
            {
                // Counts the columns from the current one to the last, both included: width 80 and
                // column 71 leave 10. It is at least 1, so each round uses up some text and the
                // loop ends even when the indentation fills the width.
                auto const fit = column < width ? width - column + 1 : 1;
                if (rest.size() <= fit)
                    line = rest;
                else
                {
                    // Looks backwards for a blank, starting at the last byte that fits. With fit
                    // 10, "one two three" is searched from index 9 back to the blank at 7, which
                    // gives the line "one two".
                    auto k = fit - 1;
                    while (k >= 1 && rest[k] != ' ')
                        --k;
                    // A word with no blank to break at is cut after fit bytes.
                    line = rest.substr(0, k >= 1 ? k : fit);
                }
                consumed = line.size();
                separator = ' ';
            }
            output += line;
            column += line.size();
            p += consumed;
            // Leaving before the line break keeps column just behind the last byte written, which
            // optionsTable needs to place the default value.
            if (p >= text.size())
                break;
            output += '\n';
            output += blanks(indent);
            column = indent + 1;
        }
        return output;
    }

    std::string_view typeName(Value const& value) noexcept
    {
        switch (value.index())
        {
            case ValueIndex::Int: return "INT";
            case ValueIndex::Unsigned: return "UINT";
            case ValueIndex::Text: return "STRING";
            case ValueIndex::Float: return "FLOAT";
            // A boolean has no type name, so its option is shown without a value part unless it
            // sets a placeholder.
            default: return {};
        }
    }

    std::string_view placeholderOf(Option const& option) noexcept
    {
        return option.placeholder.empty() ? typeName(option.value) : option.placeholder;
    }

    std::string defaultText(Value const& value)
    {
        switch (value.index())
        {
            case ValueIndex::Int: return fmt::format("{}", std::get<std::int32_t>(value));
            case ValueIndex::Unsigned: return fmt::format("{}", std::get<std::uint32_t>(value));
            case ValueIndex::Text: return std::get<std::string>(value);
            // Prints six decimals, so 0.5 becomes 0.500000.
            case ValueIndex::Float: return fmt::format("{:f}", std::get<double>(value));
            default: return std::get<bool>(value) ? "true" : "false";
        }
    }

    // Holds only the styling and the width; the text being built and the ancestor names are passed
    // through the calls, so one object could render several trees.
    class Renderer
    {
      public:
        Renderer(HelpDisplayStyle const& style, std::size_t width):
            _style { stylizer(style) },
            _synopsisStyle { stylizer(HelpDisplayStyle { .colors = style.colors }) },
            _optionStyle { style.optionStyle },
            _width { width }
        {
        }

        std::string render(Command const& root) const
        {
            // The root's description is written as it stands, without wrapping;
            // detailedDescription leaves it out later.
            auto out = _style(root.helpText, HelpElement::HelpText);
            out += "\n\n  ";
            out += _style("Usage:", HelpElement::Header);
            out += "\n\n";
            // The plain length has to match the blanks, because the columns of the usage lines are
            // computed from it.
            synopsisLines(out, root, Piece { .styled = blanks(SynopsisIndent), .plain = SynopsisIndent });
            out += "\n  ";
            out += _style("Detailed description:", HelpElement::Header);
            out += "\n\n";
            auto ancestors = std::vector<std::string_view> {};
            detailedDescription(out, root, ancestors);
            return out;
        }

      private:
        // Builds the option as it appears both in the usage lines and in the table. An optional
        // text option "out" with the short name "o" gives "[-o, --out=STRING]", 18 bytes long, and
        // in the natural style "[out STRING]". A required option has no brackets.
        Piece optionSynopsis(Option const& option) const
        {
            auto synopsis = Piece {};
            auto const optional = option.presence == Presence::Optional;
            auto const placeholder = placeholderOf(option);
            if (optional)
                synopsis.styledPiece(_synopsisStyle, "[", HelpElement::Braces);
            if (_optionStyle == OptionStyle::Natural)
            {
                synopsis.styledPiece(_synopsisStyle, option.name, HelpElement::OptionName);
                if (!placeholder.empty())
                {
                    synopsis.raw(" ");
                    synopsis.styledPiece(_synopsisStyle, placeholder, HelpElement::OptionValue);
                }
            }
            else
            {
                if (option.shortName != 0)
                {
                    synopsis.styledPiece(_synopsisStyle, "-", HelpElement::OptionDash);
                    // A view of the one character in place, with its length given since no NUL
                    // follows it.
                    synopsis.styledPiece(_synopsisStyle, std::string_view(&option.shortName, 1), HelpElement::OptionName);
                    synopsis.raw(", ");
                }
                synopsis.styledPiece(_synopsisStyle, "--", HelpElement::OptionDash);
                synopsis.styledPiece(_synopsisStyle, option.name, HelpElement::OptionName);
                if (!placeholder.empty())
                {
                    synopsis.styledPiece(_synopsisStyle, "=", HelpElement::OptionEqual);
                    synopsis.styledPiece(_synopsisStyle, placeholder, HelpElement::OptionValue);
                }
            }
            if (optional)
                synopsis.styledPiece(_synopsisStyle, "]", HelpElement::Braces);
            return synopsis;
        }

        // The column counter does not count the blank before each option.
        void appendOptionSynopses(Piece& line, Command const& command, std::size_t& column, std::size_t start) const
        {
            for (auto const& option: command.options)
            {
                auto const synopsis = optionSynopsis(option);
                line.raw(" ");
                // With width 80 and column 60, an option of 18 bytes makes 78 and stays on the
                // line; another one would make 96 and moves to a new line.
                if (column + synopsis.plain < _width)
                    column += synopsis.plain;
                else
                {
                    line.raw("\n");
                    line.raw(blanks(start));
                    // A moved option begins under the first one of its command, because start
                    // counts the blank after the name too.
                    column = start + synopsis.plain + 1;
                }
                line.append(synopsis);
            }
        }

        // Adds two bytes to the plain length besides the text, which the column sums of the
        // callers take into account.
        void bracketed(Piece& line, Stylizer const& style, std::string_view text, HelpElement element) const
        {
            line.styledPiece(style, "[", HelpElement::Braces);
            line.styledPiece(style, text, element);
            line.styledPiece(style, "]", HelpElement::Braces);
        }

        // Every leaf gets one line that repeats its ancestors' names and options.
        void synopsisLines(std::string& out, Command const& command, Piece const& prefix) const
        {
            if (!command.children.empty())
            {
                // A command with children writes no line of its own. It passes its name and
                // options down as the prefix, in a copy, so that each child starts from the same
                // text.
                auto head = prefix;
                head.raw(command.name);
                auto column = prefix.plain + command.name.size() + 1;
                appendOptionSynopses(head, command, column, column);
                head.raw(" ");
                for (auto const& child: command.children)
                    synopsisLines(out, child, head);
                return;
            }

            auto line = prefix;
            auto column = std::size_t {};
            if (command.select == CommandSelect::Implicit)
            {
                bracketed(line, _synopsisStyle, command.name, HelpElement::ImplicitCommand);
                // The 3 covers the two brackets and the blank that follows; a plain name needs the
                // blank alone.
                column = prefix.plain + command.name.size() + 3;
            }
            else
            {
                line.raw(command.name);
                column = prefix.plain + command.name.size() + 1;
            }
            auto const start = column;
            appendOptionSynopses(line, command, column, start);
            if (command.verbatim)
            {
                auto const& placeholder = command.verbatim->placeholder;
                // The 3 is a blank and two brackets: at width 80 and column 70, a placeholder of 7
                // bytes still fits and one of 8 goes to the next line.
                if (column + 3 + placeholder.size() <= _width)
                    line.raw(" ");
                else
                {
                    line.raw("\n");
                    line.raw(blanks(start));
                }
                bracketed(line, _synopsisStyle, placeholder, HelpElement::VerbatimPlaceholder);
            }
            out += line.styled;
            out += '\n';
        }

        void detailedDescription(std::string& out, Command const& command, std::vector<std::string_view>& ancestors) const
        {
            auto const hasTable = !command.options.empty() || command.verbatim.has_value();
            // A command that merely groups others gets no section, though its name still appears
            // in the headings of its descendants.
            if (command.children.empty() || hasTable)
            {
                out += blanks(HeadingIndent);
                for (auto const ancestor: ancestors)
                {
                    out += _style(ancestor, HelpElement::OptionValue);
                    out += ' ';
                }
                if (command.select == CommandSelect::Implicit)
                {
                    auto heading = Piece {};
                    bracketed(heading, _style, command.name, HelpElement::ImplicitCommand);
                    out += heading.styled;
                }
                else
                    out += command.name;
                out += '\n';
                // With no ancestors this is the root, whose description render() has already
                // written at the top.
                if (!ancestors.empty())
                {
                    out += blanks(DescriptionIndent);
                    // Columns start at 1, so after 8 blanks the next byte goes into column 9.
                    auto column = DescriptionIndent + 1;
                    out += _style(wrap(command.helpText, DescriptionContinuation, _width, column), HelpElement::HelpText);
                    out += "\n\n";
                }
            }
            if (hasTable)
                optionsTable(out, command);
            // Pushed for the children and popped after them, so a sibling finds the same ancestors
            // as this command did.
            ancestors.push_back(command.name);
            for (auto const& child: command.children)
                detailedDescription(out, child, ancestors);
            ancestors.pop_back();
        }

        void descriptionCell(std::string& out, std::size_t synopsisLength, std::size_t left) const
        {
            // Fills the row up to the description column; should the synopsis reach that far, a
            // single blank still separates the two.
            out += blanks(OptionRowIndent + synopsisLength < left ? left - OptionRowIndent - synopsisLength : 1);
        }

        void optionsTable(std::string& out, Command const& command) const
        {
            out += blanks(DescriptionIndent);
            out += _style("Options:", HelpElement::Header);
            out += "\n\n";

            // The synopses are built before the first row is written, because the description
            // column depends on the widest one.
            auto synopses = std::vector<Piece> {};
            auto widest = std::size_t { 0 };
            for (auto const& option: command.options)
            {
                synopses.push_back(optionSynopsis(option));
                widest = std::max(widest, synopses.back().plain);
            }
            // The 2 is for the brackets around the placeholder.
            if (command.verbatim)
                widest = std::max(widest, command.verbatim->placeholder.size() + 2);
            // If the widest synopsis has 18 bytes, h is 30 and left is 32, so the descriptions
            // begin in column 33.
            auto const h = widest + OptionRowIndent;
            auto const left = h + OptionGap;

            for (auto i = std::size_t { 0 }; i < command.options.size(); ++i)
            {
                auto const& option = command.options[i];
                out += blanks(OptionRowIndent);
                out += synopses[i].styled;
                descriptionCell(out, synopses[i].plain, left);
                // This is left + 1, the first column after the gap; the 3 has to follow OptionGap
                // if that changes.
                auto column = h + 3;
                out += _style(wrap(option.helpText, left, _width, column), HelpElement::HelpText);

                auto const text = defaultText(option.value);
                auto const isTrue = option.value.index() == ValueIndex::Boolean && std::get<bool>(option.value);
                // A required option shows its default only when it is a boolean that is true. An
                // empty default text is not shown at all.
                if ((option.presence == Presence::Optional && !text.empty()) || isTrue)
                {
                    // The sum is the column of the closing bracket. From column 60, a default of
                    // "false" ends in column 76 and stays on the line at width 80.
                    auto const fits = column + 3 + DefaultWord.size() + text.size() <= _width;
                    if (fits)
                        out += ' ';
                    else
                    {
                        out += '\n';
                        // The default then stands under the description, with no further check of
                        // its length.
                        out += blanks(left);
                    }
                    out += _style("[", HelpElement::Braces);
                    out += DefaultWord;
                    out += ' ';
                    out += _style(text, HelpElement::OptionValue);
                    out += _style("]", HelpElement::Braces);
                }
                out += '\n';
            }

            // The free arguments form the last row of the table and show no default.
            if (command.verbatim)
            {
                auto const& placeholder = command.verbatim->placeholder;
                auto row = Piece {};
                bracketed(row, _style, placeholder, HelpElement::VerbatimPlaceholder);
                out += blanks(OptionRowIndent);
                out += row.styled;
                descriptionCell(out, row.plain, left);
                auto column = h + 3;
                out += _style(wrap(command.verbatim->helpText, left, _width, column), HelpElement::HelpText);
                out += '\n';
            }
            out += '\n';
        }

        Stylizer _style;
        Stylizer _synopsisStyle; // hyperlinks always on, the caller's colours
        OptionStyle _optionStyle;
        std::size_t _width;
    };

} // namespace

HelpColors defaultHelpColors()
{
    // Has an entry for each HelpElement; a caller's map may leave some out, and those are printed
    // uncoloured.
    return HelpColors {
        { HelpElement::Header, "\x1b[32;1;4:2m" },
        { HelpElement::Braces, "\x1b[37;1m" },
        { HelpElement::OptionDash, "\x1b[34;1m" },
        { HelpElement::OptionName, "\x1b[37m" },
        { HelpElement::OptionEqual, "\x1b[34;1m" },
        { HelpElement::OptionValue, "\x1b[36m" },
        { HelpElement::ImplicitCommand, "\x1b[33;1m" },
        { HelpElement::VerbatimPlaceholder, "\x1b[36m" },
        { HelpElement::HelpText, "\x1b[38m" },
    };
}

Stylizer stylizer(HelpDisplayStyle style)
{
    // The returned function owns its copy of the style, so it may outlive the one the caller
    // passed.
    return [style = std::move(style)](std::string_view text, HelpElement element) {
        return styleText(style, text, element);
    };
}

std::string helpText(Command const& root, HelpDisplayStyle const& style, unsigned width)
{
    return Renderer { style, width }.render(root);
}

} // namespace core::cli

/*
 * Checks how a parsed control sequence is resolved to its function definition, and how the set of
 * active definitions changes with conformance level and left/right margin mode. Lookups go three
 * ways: a Sequence asks the table directly, selectFunction searches the table with a selector, and
 * findFunctionDefinition takes no table and so ignores its state. The helpers at the top provide a
 * plain linear walk as the reference result and a check that the sorted records and their index
 * agree. Later tests change a table through restrictToLevel and setLeftRightMarginMode, then
 * compare it with the reference, with the other lookup, or with a newly built table.
 */
#include <vtengine/vt/FunctionTable.h>
#include <vtengine/vt/tests/SequenceFixture.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace vtengine;
using vtengine::test::csi;
using vtengine::test::osc;
using vtengine::test::sequenceFor;

namespace
{

// Maps a failed lookup to a text, so that a miss can be compared and printed like a hit instead of
// dereferencing null.
std::string_view mnemonicOf(Function const* function)
{
    return function ? function->mnemonic : std::string_view("(none)");
}

// Uses the sequence's own direct lookup, not selectFunction. Expectations written with this helper
// therefore cover a different path from those that pass a selector.
std::string_view lookup(FunctionTable const& table, Sequence const& sequence)
{
    return mnemonicOf(sequence.functionDefinition(table));
}

// The first active record in key order that matches, found by walking all of them.
Function const* linearLookup(FunctionTable const& table, FunctionSelector const& selector)
{
    // Order matters because ranges can overlap. CSI s with argc 0 fits both SCOSC and DECSLRM, and
    // the one stored first has to win, as it must in the indexed search.
    for (auto const& record: table.active())
    {
        // These four parts must be equal before argc is looked at; the parameter range is
        // meaningful just among records that share them.
        if (record.category != selector.category || record.finalByte != selector.finalByte
            || record.leader != selector.leader || record.intermediate != selector.intermediate)
            continue;
        // For OSC, argc carries the numeric code and must match exactly. For the other categories
        // it is a parameter count tested against an inclusive range: three parameters for CSI s
        // miss DECSLRM, which takes at most two. The bounds are widened to int32_t so that
        // negative argc values compare as negative.
        if (record.category == FunctionCategory::OSC ? selector.argc == int32_t { record.oscCode() }
                                                     : selector.argc >= int32_t { record.minimumParameters }
                                                           && selector.argc <= int32_t { record.maximumParameters })
            return &record;
    }
    return nullptr;
}

// Checks the index in both directions: what a run contains belongs there, and each active record
// is covered by its run. The fatal assertions leave just this helper, so the calling test
// continues after a failure here.
void expectConsistent(FunctionTable const& table)
{
    auto const active = table.active();
    // Strictly ascending order also rules out two active records with equal keys, for which the
    // result of a binary search would be ambiguous.
    for (size_t i = 1; i < active.size(); ++i)
        ASSERT_LT(compareKeys(active[i - 1], active[i]), 0) << active[i].mnemonic;
    for (size_t category = 0; category < FunctionCategoryCount; ++category)
        for (size_t finalByte = 0; finalByte < FunctionTable::FinalByteCount; ++finalByte)
        {
            auto const entry = table.indexEntry(FunctionCategory(category), char(finalByte));
            if (entry.count == 0)
            {
                // An empty entry must equal a default one in full, so a leftover start offset from
                // an earlier table state is reported even though its count is zero.
                EXPECT_EQ(entry, FunctionTable::IndexEntry {});
                continue;
            }
            // Has to be fatal: taking a subspan beyond the active records below would be undefined
            // behaviour.
            ASSERT_LE(entry.first + entry.count, table.count());
            for (auto const& record: active.subspan(entry.first, entry.count))
            {
                EXPECT_EQ(size_t(record.category), category);
                // The cast through unsigned char keeps bytes from 0x80 up in the range 128 to 255.
                // Where char is signed, converting them directly to size_t would give huge values.
                EXPECT_EQ(size_t(static_cast<unsigned char>(record.finalByte)), finalByte);
            }
        }
    // Every active record sits in its own index run.
    for (size_t i = 0; i < active.size(); ++i)
    {
        // The loop above can't notice a record that is missing from its run, because it visits
        // just what the runs contain. This one starts from the records: index i must lie in the
        // half-open range from first to first + count.
        auto const entry = table.indexEntry(active[i].category, active[i].finalByte);
        EXPECT_GE(i, entry.first);
        EXPECT_LT(i, size_t(entry.first) + entry.count);
    }
}

} // namespace

// Builds a sequence for each accepted parameter count of each definition and expects the lookup to
// return that definition, which shows that no other record hides it. CSI s without parameters is
// the one overlap left out.
TEST(FunctionTable, EveryDefinitionIsFoundByItsOwnSelectors)
{
    FunctionTable const table;
    ASSERT_EQ(table.count(), FunctionDefinitionCount);
    for (auto const& definition: functionDefinitions)
    {
        // Every parameter count the definition accepts, up to what the parser can deliver.
        int const highest = definition.category == FunctionCategory::OSC
                                ? 0
                                : std::min<int>(definition.maximumParameters, SequenceParameters::MaxCount);
        // OSC definitions are told apart by their code and not by a count, so they get a single
        // pass with count 0. The others run from their minimum to the capped maximum, both
        // included.
        for (int count = definition.category == FunctionCategory::OSC ? 0 : definition.minimumParameters;
             count <= highest;
             ++count)
        {
            // CSI s without parameters is SCOSC, the narrower of the two.
            if (definition.id() == functions::DECSLRM.id() && count == 0)
                continue;
            // Ids are compared below, not addresses, because the expected definition comes from
            // functionDefinitions and the found one from a lookup in the table.
            auto const* found = sequenceFor(definition, count).functionDefinition(table);
            ASSERT_NE(found, nullptr) << definition.mnemonic << " with " << count;
            EXPECT_EQ(found->id(), definition.id()) << definition.mnemonic << " found " << found->mnemonic;
        }
        // With no restriction in force, the lookup that takes no table and the one that does must
        // agree on the same selector.
        auto const* known = findFunctionDefinition(definition.selector());
        ASSERT_NE(known, nullptr) << definition.mnemonic;
        EXPECT_EQ(known->id(), selectFunction(table, definition.selector())->id());
    }
}

// Distinct ids are what lets the other tests compare definitions by id alone.
TEST(FunctionTable, IdsAreDistinctAndMatchTheKnownValues)
{
    std::set<uint32_t> ids;
    // The second member of the insert result is false when the id was already present, so the
    // message names the later of two colliding definitions.
    for (auto const& definition: functionDefinitions)
        EXPECT_TRUE(ids.insert(definition.id()).second) << definition.mnemonic;

    // Literal values pin the way ids are put together. A changed layout could keep them all
    // distinct and would otherwise go unnoticed.
    EXPECT_EQ(functions::BEL.id(), 0xFFFF1C00u);
    EXPECT_EQ(functions::SCOSC.id(), 52226u);
    EXPECT_EQ(functions::DECSLRM.id(), 4246530u);
    EXPECT_EQ(functions::DECSCL.id(), 4374722u);
    EXPECT_EQ(functions::DECRQCRA.id(), 12641986u);
}

TEST(FunctionTable, DefinitionsAreStoredInKeyOrderWithAConsistentIndex)
{
    FunctionTable const table;
    expectConsistent(table);
    // The entry of a pair without definitions is empty.
    EXPECT_EQ(table.indexEntry(FunctionCategory::CSI, 'N'), FunctionTable::IndexEntry {});
    // The final byte doesn't separate these OSC definitions: 39 of them share the run under byte
    // 0, and the code carried in argc picks one.
    EXPECT_EQ(table.indexEntry(FunctionCategory::OSC, 0).count, 39);
}

// Fixed examples for the boundaries of a match: parameter counts, leader, intermediates, OSC codes
// and inputs outside the indexed ranges. They go through the sequence's direct lookup on a table
// without restrictions.
TEST(FunctionTable, Lookups)
{
    FunctionTable const table;
    struct Case
    {
        Sequence sequence;
        std::string_view mnemonic;
    };
    std::string_view const none = "(none)";
    // Carries two intermediates, a space and an exclamation mark. A lookup must not match on one
    // of them and ignore the other.
    Sequence fiveBytes = csi("1", 'p', 0, " !");
    // A final byte above 0x7F, negative where char is signed. It must give no definition and must
    // not be used as an index as it stands.
    Sequence highFinal = csi("", char(0x9B));
    Sequence outsideCategory = csi("", 'm');
    // The cast produces a category value without definitions, so the lookup has to check the
    // category before using it to reach a row of the index.
    outsideCategory.setCategory(FunctionCategory(6));

    // A lone 0 for CSI s selects SCOSC just as an empty parameter list does, while 1 selects
    // DECSLRM. ED accepts 16 parameters, but CUP stops at two. Naming Case in each element lets
    // the range-for deduce the type of the braced list.
    for (auto const& [sequence, expected]: {
             Case { csi("", 's'), "SCOSC" },
             Case { csi("0", 's'), "SCOSC" },
             Case { csi("1", 's'), "DECSLRM" },
             Case { csi("1;2", 's'), "DECSLRM" },
             Case { csi("1;2;3", 's'), none },
             Case { csi("", 's', '?'), "XTSAVE" },
             Case { csi("1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16", 'J'), "ED" },
             Case { csi("2", 'J', '?'), "DECSED" },
             Case { csi("1;1", 'H'), "CUP" },
             Case { csi("1;1;1", 'H'), none },
             Case { csi("6", 'n'), "DSR" },
             Case { csi("6", 'n', '?'), "DSR" },
             Case { csi("", 'n'), none }, // DSR needs its parameter
             Case { csi("", 'h'), none },
             Case { csi("1", 'p', 0, "\""), "DECSCL" },
             Case { csi("1;1;1;1;1", 'y', 0, "*"), "DECRQCRA" },
             Case { csi("1", 't', '>', ","), "XTCAPTURE" },
             Case { fiveBytes, none },
             Case { csi("1", 'm', 0, "$$"), none }, // two intermediates never fall back to none
             Case { csi("", 'm', 0, "$"), none },
             Case { highFinal, none },
             Case { outsideCategory, none },
             Case { osc(5522), "KITTYCLIPBOARD" },
             Case { osc(3008), "HIERCONTEXT" },
             Case { osc(6), none },
             Case { osc(0), "SETTITLE" },
             Case { osc(65535), none },
         })
    {
        EXPECT_EQ(lookup(table, sequence), expected) << sequence.text();
    }
}

// Walks the codes 0x00 to 0x1F and joins the mnemonics found. The text is in code order, from EOT
// at 0x04 to LS0 at 0x0F, so comparing it whole detects missing, additional and misplaced
// definitions at once.
TEST(FunctionTable, OnlyTheListedControlCodesHaveDefinitions)
{
    FunctionTable const table;
    std::string found;
    for (int code = 0; code < 0x20; ++code)
        if (auto const* function = selectFunction(
                table, FunctionSelector { .category = FunctionCategory::C0, .finalByte = char(code) }))
            found += fmt::format("{} ", function->mnemonic);
    EXPECT_EQ(found, "EOT BEL BS TAB LF VT FF CR LS1 LS0 ");
}

TEST(FunctionTable, RestrictionByConformanceLevel)
{
    FunctionTable table;
    // Captures the table by reference, so the same lambda reports the state after each later
    // restriction.
    auto const found = [&table](Function const& function) {
        return selectFunction(table, function.selector()) != nullptr;
    };

    table.restrictToLevel(VTType::VT100);
    // Restricting removes records from the middle of the order, which shifts the runs after them;
    // the index has to follow.
    expectConsistent(table);
    // ICH is the witness for a definition above VT100: absent here, still known without a table
    // below, and back once the level is raised to VT420.
    EXPECT_FALSE(found(functions::ICH));
    EXPECT_TRUE(found(functions::DECSCL));   // level VT220, kept at every level
    EXPECT_TRUE(found(functions::DECRQCRA)); // level VT420, kept at every level
    EXPECT_TRUE(found(functions::CUP));
    // With DECSLRM excluded, two parameters match nothing. SCOSC must not take them over, although
    // it remains active for the empty form.
    EXPECT_EQ(lookup(table, csi("1;2", 's')), "(none)"); // DECSLRM is VT420
    EXPECT_EQ(lookup(table, csi("", 's')), "SCOSC");
    // Excluded definitions are still known.
    EXPECT_EQ(mnemonicOf(findFunctionDefinition(functions::ICH.selector())), "ICH");
    // Collects the remaining ids so that the loop below can test both directions: a definition is
    // kept exactly when its level is VT100 or it is one of the two exceptions.
    std::set<uint32_t> kept;
    for (auto const& record: table.active())
        kept.insert(record.id());
    for (auto const& definition: functionDefinitions)
        EXPECT_EQ(kept.contains(definition.id()),
                  definition.conformanceLevel == VTType::VT100 || definition.id() == functions::DECSCL.id()
                      || definition.id() == functions::DECRQCRA.id())
            << definition.mnemonic;

    // Goes up from VT100 without a reset in between. Definitions dropped earlier have to return,
    // so a restriction can't work just on the records that were left.
    table.restrictToLevel(VTType::VT420);
    EXPECT_TRUE(found(functions::ICH));
    EXPECT_TRUE(found(functions::DECSCL));
    EXPECT_TRUE(found(functions::DECRQCRA));
    EXPECT_FALSE(found(functions::DECSCUSR)); // VT520

    // VT330 ranks below VT320.
    table.restrictToLevel(VTType::VT330);
    // DECRQM is missing at VT330 but present at VT320, so the comparison follows the rank of the
    // levels and not their numbers. REGIS is present at both.
    EXPECT_FALSE(found(functions::DECRQM));
    EXPECT_TRUE(found(functions::REGIS));
    table.restrictToLevel(VTType::VT320);
    EXPECT_TRUE(found(functions::DECRQM));
    EXPECT_TRUE(found(functions::REGIS));
    EXPECT_TRUE(found(functions::DECSIXEL));
    expectConsistent(table);

    // Raising the level again restores the table as constructed.
    table.restrictToLevel(VTType::VT100);
    table.restrictToLevel(VTType::VT525);
    FunctionTable const fresh;
    // Fatal because the loop below reads that many records from both tables. It compares them
    // position by position, so the order must be restored as well as the set.
    ASSERT_EQ(table.count(), FunctionDefinitionCount);
    for (size_t i = 0; i < FunctionDefinitionCount; ++i)
        EXPECT_EQ(table.records()[i].id(), fresh.records()[i].id());
}

// Without the mode, CSI s is shared: no parameters means SCOSC, one or two mean DECSLRM. With the
// mode on, SCOSC is inactive and DECSLRM also receives the empty form.
TEST(FunctionTable, LeftRightMarginModeSwapsTheDefinitionsOfCsiS)
{
    FunctionTable table;
    table.setLeftRightMarginMode(true);
    expectConsistent(table);
    // Exactly one record leaves the active set. DECSLRM needs no second record for the empty form,
    // because its range already includes zero parameters.
    EXPECT_EQ(table.count(), FunctionDefinitionCount - 1);
    EXPECT_EQ(lookup(table, csi("", 's')), "DECSLRM");
    EXPECT_EQ(lookup(table, csi("5;10", 's')), "DECSLRM");
    // The leader is part of the key, so the form with a question mark is unaffected by the mode.
    EXPECT_EQ(lookup(table, csi("", 's', '?')), "XTSAVE");

    // The mode survives a level change.
    table.restrictToLevel(VTType::VT420);
    EXPECT_EQ(lookup(table, csi("", 's')), "DECSLRM");
    table.restrictToLevel(VTType::VT100);
    // Both candidates are out for different reasons: SCOSC because of the mode, DECSLRM because of
    // the level. The lookup without a table still finds SCOSC.
    EXPECT_EQ(lookup(table, csi("", 's')), "(none)");
    EXPECT_EQ(mnemonicOf(findFunctionDefinition(csi("", 's').selector())), "SCOSC");

    table.restrictToLevel(VTType::VT525);
    table.setLeftRightMarginMode(false);
    EXPECT_EQ(lookup(table, csi("", 's')), "SCOSC");
    EXPECT_EQ(lookup(table, csi("5;10", 's')), "DECSLRM");
    EXPECT_EQ(table.count(), FunctionDefinitionCount);
    // Setting the same mode twice changes nothing.
    table.setLeftRightMarginMode(false);
    EXPECT_EQ(table.count(), FunctionDefinitionCount);
}

TEST(FunctionTable, RandomSelectorsAgreeWithALinearSearch)
{
    // Bounded randomised check of the index and the binary search against a walk over all
    // active records, over every level and margin mode, with selectors near the definitions and
    // arbitrary ones.
    constexpr std::array levels { VTType::VT100, VTType::VT220, VTType::VT240, VTType::VT330, VTType::VT340,
                                  VTType::VT320, VTType::VT420, VTType::VT510, VTType::VT520, VTType::VT525 };
    // The fixed seed makes a failure repeatable, since the output of mt19937 is defined by the
    // standard. In total 40 rounds of 2000 selectors are compared.
    std::mt19937 random(247);
    FunctionTable table;
    for (int round = 0; round < 40; ++round)
    {
        // The table is reused over the rounds, so each state is reached from a varying previous
        // one and leftovers of that state would show up.
        table.restrictToLevel(levels[random() % levels.size()]);
        table.setLeftRightMarginMode(random() % 2 == 1);
        for (int iteration = 0; iteration < 2000; ++iteration)
        {
            FunctionSelector selector;
            if (random() % 2 == 0)
            {
                selector = functionDefinitions[random() % FunctionDefinitionCount].selector();
                // Shifts argc by -3 to +3, which crosses the lower and upper bounds of a parameter
                // range and, for OSC, lands on neighbouring codes.
                selector.argc += int32_t(random() % 7) - 3;
            }
            else
            {
                // Values 0 to 6, which includes the one past the last category.
                selector.category = FunctionCategory(random() % 7);
                selector.leader = random() % 2 ? char(0) : "<=>?"[random() % 4];
                selector.intermediate = random() % 2 ? char(0) : char(0x20 + random() % 16);
                selector.finalByte = char(random() % 256);
                // From -4 to 35, so negative counts and counts above the usual maxima are covered
                // too.
                selector.argc = int32_t(random() % 40) - 4;
            }
            auto const* expected = linearLookup(table, selector);
            auto const* actual = selectFunction(table, selector);
            // Addresses can be compared here because both searches return records of the same
            // table. This is stricter than comparing ids.
            ASSERT_EQ(actual, expected) << fmt::format("{} {:?} argc {} intermediate {:?} final {:?}: {} != {}",
                                                       selector.category,
                                                       selector.leader,
                                                       selector.argc,
                                                       selector.intermediate,
                                                       selector.finalByte,
                                                       mnemonicOf(actual),
                                                       mnemonicOf(expected));
        }
    }
}

// Exhaustive where the random test samples: for one category there are 5 leaders, 19 intermediate
// texts and 133 final bytes, or 12635 shapes, each with all parameter counts.
TEST(FunctionTable, DirectLookupAgreesWithTheSearchForEveryShape)
{
    // Every category (and one past them), final byte, leader, intermediate (none, one, several)
    // and parameter count, in the table states that change the active records: the sequence's
    // direct lookup against the search over the selector.
    std::vector<char> finalBytes;
    for (int byte = 0; byte < 0x80; ++byte)
        finalBytes.push_back(char(byte));
    // A few bytes above 0x7F stand for the upper half, including both its ends, 0x80 and 0xFF.
    for (int const byte: { 0x80, 0x9B, 0xC8, 0xED, 0xFF })
        finalBytes.push_back(char(byte));
    // Starts with the empty text for no intermediate, followed by the 16 single ones and two
    // pairs, one of a repeated byte and one of different bytes.
    std::vector<std::string> intermediates { "" };
    for (char byte = 0x20; byte <= 0x2F; ++byte)
        intermediates.emplace_back(1, byte);
    intermediates.emplace_back("$$");
    intermediates.emplace_back(" !");

    // Returns void, as the fatal assertion inside requires. The first mismatch ends the check for
    // this state, and the test then goes on with the next state.
    auto const check = [&](FunctionTable const& table, std::string_view state) {
        size_t found = 0;
        for (size_t category = 0; category <= FunctionCategoryCount; ++category)
            for (char const leader: { '\0', '<', '=', '>', '?' })
                for (auto const& intermediate: intermediates)
                    for (char const finalByte: finalBytes)
                    {
                        Sequence sequence;
                        sequence.setCategory(FunctionCategory(category));
                        sequence.setLeader(leader);
                        sequence.intermediates() = intermediate;
                        sequence.setFinalByte(finalByte);
                        for (uint8_t count = 0; count <= SequenceParameters::MaxCount; ++count)
                        {
                            // Just the count is changed; the parameter values stay as they are in
                            // the new Sequence.
                            sequence.parameters().count = count;
                            auto const* expected = selectFunction(table, sequence.selector());
                            auto const* actual = sequence.functionDefinition(table);
                            // Adds one per hit. Without this count the comparison could pass with
                            // both lookups returning null throughout.
                            found += expected != nullptr;
                            ASSERT_EQ(actual, expected) << state << ": " << sequence.text() << " with " << int(count)
                                                        << " parameters: " << mnemonicOf(actual) << " != "
                                                        << mnemonicOf(expected);
                        }
                    }
        // The walk reaches the definitions, not only shapes without one.
        EXPECT_GT(found, table.count()) << state;
    };

    FunctionTable table;
    check(table, "all");
    table.setLeftRightMarginMode(true);
    check(table, "left/right margins");
    // The mode is switched off again first, so that the VT100 run shows the effect of the level
    // alone.
    table.setLeftRightMarginMode(false);
    table.restrictToLevel(VTType::VT100);
    check(table, "VT100");
}

TEST(FunctionTable, AChangeToTheStateInForceLeavesTheTableAsAFreshOneInThatState)
{
    // Resets set the level and margin mode they find, which must not leave records of the state
    // before; each state is reached from every other and compared with a table built for it alone.
    constexpr std::array levels { VTType::VT100, VTType::VT220, VTType::VT420, VTType::VT525 };
    // Compares the counts first, so that the loop can index both tables with the same range. Ids
    // are used because the records belong to different tables.
    auto const same = [](FunctionTable const& a, FunctionTable const& b) {
        if (a.count() != b.count())
            return false;
        for (size_t i = 0; i < a.count(); ++i)
            if (a.active()[i].id() != b.active()[i].id())
                return false;
        // Equal records are not enough: an index entry left over from an earlier state would
        // misdirect lookups, so the entries are compared as well.
        for (size_t row = 0; row < FunctionCategoryCount; ++row)
            for (int byte = 0; byte < 0x80; ++byte)
                if (a.indexEntry(FunctionCategory(row), char(byte)) != b.indexEntry(FunctionCategory(row), char(byte)))
                    return false;
        return true;
    };
    // Covers 4 levels and 2 modes on both sides, 64 transitions, including those from a state to
    // itself.
    for (auto const from: levels)
        for (auto const fromMode: { false, true })
            for (auto const to: levels)
                for (auto const toMode: { false, true })
                {
                    FunctionTable fresh;
                    fresh.restrictToLevel(to);
                    fresh.setLeftRightMarginMode(toMode);
                    FunctionTable table;
                    // Sets the mode before the level, the reverse of the order used for the fresh
                    // table, so the outcome must not depend on which comes first.
                    table.setLeftRightMarginMode(fromMode);
                    table.restrictToLevel(from);
                    table.restrictToLevel(to);
                    table.setLeftRightMarginMode(toMode);
                    // Repeats both calls with the values already in force. This is the case of the
                    // test's name: a shortcut for unchanged values must not skip an update that is
                    // still needed.
                    table.restrictToLevel(to);
                    table.setLeftRightMarginMode(toMode);
                    EXPECT_TRUE(same(table, fresh)) << fmt::format("{} {} -> {} {}", int(from), fromMode, int(to), toMode);
                }
    // A fresh table is the table of the highest level without the margin mode.
    FunctionTable restricted;
    restricted.restrictToLevel(VTType::VT100);
    restricted.restrictToLevel(VTType::VT525);
    EXPECT_TRUE(same(restricted, FunctionTable {}));
}

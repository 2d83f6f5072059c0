// Reading pupil lists: separator, encoding and BOM are found from the bytes, libcsv splits quoted
// fields, header captions are matched by name, and each row is judged with the faults in words.
#include "roster_fixture.h"

#include "import/RosterList.h"
#include "model/CompetitionRules.h"

#include <gtest/gtest.h>

namespace kova::app::test {
namespace {

using TFields = std::vector<std::string>;

struct TParseCase {
    const char* file;
    char separator;
    TRosterEncoding encoding;
    bool bom;
    TFields header;
    std::vector<TFields> rows;
    std::vector<int> lines;
};

class RosterParse : public ::testing::TestWithParam<TParseCase> {};

TEST_P(RosterParse, FindsSeparatorEncodingAndFields) {
    const TParseCase& c = GetParam();
    const TRosterTable table = ParseRoster(RosterFixtureBytes(c.file));
    EXPECT_EQ(table.separator, c.separator);
    EXPECT_EQ(table.encoding, c.encoding);
    EXPECT_EQ(table.bom, c.bom);
    EXPECT_EQ(table.header, c.header);
    ASSERT_EQ(table.rows.size(), c.rows.size());
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
        EXPECT_EQ(table.rows[i].fields, c.rows[i]) << "row " << i;
        EXPECT_EQ(table.rows[i].line, c.lines[i]) << "row " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, RosterParse,
    ::testing::Values(
        // BOM and CRLF; the trailing all-empty record a spreadsheet leaves is dropped.
        TParseCase{"semikolon_utf8_bom.csv", ';', TRosterEncoding::Utf8, true,
                   {"Name", "Vorname", "Jahrgang", "Geschlecht", "Klasse"},
                   {{"Berg", "Lena", "2015", "w", "5a"}, {"Özdemir", "Jürgen", "2013", "m", "7b"}},
                   {2, 3}},
        // UTF-8 without BOM; separators and doubled quotes inside quoted fields stay text.
        TParseCase{"komma_zitiert.csv", ',', TRosterEncoding::Utf8, false,
                   {"Nachname", "Vorname", "Geburtsjahr", "m/w", "Klasse"},
                   {{"Müller, genannt \"Mü\"", "Anna", "2015", "w", "4a"}, {"Kurz", "Jan \"Jo\"", "2014", "m", "6;c"}},
                   {2, 3}},
        // Windows-1252 bytes become UTF-8; an empty last field between TABs is kept.
        TParseCase{"tab_windows1252.txt", '\t', TRosterEncoding::Windows1252, false,
                   {"Familienname", "Rufname", "Geburtsdatum", "Geschlecht", "Klasse"},
                   {{"Größer", "Mäx", "04.03.2013", "m", ""}, {"Straßer", "Élodie", "29.02.2016", "w", "4b"}},
                   {2, 3}},
        TParseCase{"semikolon_utf8.csv", ';', TRosterEncoding::Utf8, false,
                   {"NAME", "Vorname", "Geb.-Datum", "Sex"},
                   {{"Ohne", "Bom", "1.2.2015", "W"}},
                   {2}}));

TEST(RosterParseEdges, EmptyAndHeaderOnlyFilesHaveNoRows) {
    for (const std::string& bytes : {std::string(), std::string("\xEF\xBB\xBF"), std::string("Name;Vorname\r\n")}) {
        const TRosterTable table = ParseRoster(bytes);
        EXPECT_TRUE(table.rows.empty()) << bytes;
    }
}

TEST(RosterParseEdges, ASingleColumnListFallsBackToSemicolon) {
    const TRosterTable table = ParseRoster("Name\nBerg\n");
    EXPECT_EQ(table.separator, ';');
    ASSERT_EQ(table.rows.size(), 1U);
    EXPECT_EQ(table.rows[0].fields, TFields{"Berg"});
}

struct TMappingCase {
    TFields header;
    std::array<int, kRosterFieldCount> expected;  // Name, Vorname, Jahrgang, Geburtsdatum, Geschlecht, Klasse
};

TEST(RosterMapping, MatchesCaptionsByName) {
    const TMappingCase cases[] = {
        {{"Name", "Vorname", "Jahrgang", "Geschlecht", "Klasse"}, {0, 1, 2, -1, 3, 4}},
        {{"Klasse", "Nachname", "Rufname", "Geburtsjahr", "m/w/d"}, {1, 2, 3, -1, 4, 0}},
        {{"NAME", "Vorname", "Geb.-Datum", "Sex"}, {0, 1, -1, 2, 3, -1}},
        {{" Familienname ", "vor_name", "Geburtsdatum", "Jg.", "M / W"}, {0, 1, 3, 2, 4, -1}},
        // Unknown captions stay unmapped; a second "Name" column is not taken twice.
        {{"Schüler-Nr", "Name", "Name", "Bemerkung"}, {1, -1, -1, -1, -1, -1}},
        {{}, {-1, -1, -1, -1, -1, -1}},
    };
    for (const TMappingCase& c : cases) {
        EXPECT_EQ(GuessMapping(c.header).columns, c.expected) << ::testing::PrintToString(c.header);
    }
}

TEST(RosterDates, BirthDateGivesTheYearOfARealDay) {
    const std::pair<const char*, std::optional<int>> cases[] = {
        {"04.03.2013", 2013}, {"1.2.2015", 2015}, {"29.02.2016", 2016}, {"31.12.1999", 1999},
        {"29.02.2015", std::nullopt}, {"31.04.2014", std::nullopt}, {"00.01.2014", std::nullopt},
        {"01.13.2014", std::nullopt}, {"2015-02-03", std::nullopt}, {"1.2.15", std::nullopt},
        {"a.b.cdef", std::nullopt}, {"", std::nullopt}, {"01.02.2015.", std::nullopt},
    };
    for (const auto& [text, year] : cases) EXPECT_EQ(YearOfBirthDate(text), year) << text;
}

// A competition of 2026 whose class proposal says which sex and year it was asked for, and
// which knows Lena Berg (2015).
TRosterContext FakeContext() {
    TRosterContext context;
    context.competitionYear = 2026;
    context.proposeClass = [](std::string_view sex, std::string_view year) {
        return std::string(sex) + std::string(year);
    };
    context.known.emplace(DuplicateKey("Berg", "Lena", "2015"), "Lena Berg (2015)");
    return context;
}

struct TExpected {
    int line;
    const char* name;
    const char* jahrgang;
    const char* geschlecht;
    const char* classCode;
    const char* faults;
    bool blocked;
    bool checked;
};

void ExpectEntries(const std::vector<TRosterEntry>& entries, const std::vector<TExpected>& expected) {
    ASSERT_EQ(entries.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const TRosterEntry& e = entries[i];
        const TExpected& x = expected[i];
        SCOPED_TRACE("line " + std::to_string(x.line));
        EXPECT_EQ(e.line, x.line);
        EXPECT_EQ(e.name, x.name);
        EXPECT_EQ(e.jahrgang, x.jahrgang);
        EXPECT_EQ(e.geschlecht, x.geschlecht);
        EXPECT_EQ(e.classCode, x.classCode);
        EXPECT_EQ(e.FaultText(), x.faults);
        EXPECT_EQ(e.blocked, x.blocked);
        EXPECT_EQ(e.checked, x.checked);
    }
}

TEST(RosterJudge, NamesEachFaultAndUnchecksItsRow) {
    const TRosterTable table = ParseRoster(RosterFixtureBytes("fehler.csv"));
    const std::vector<TRosterEntry> entries = JudgeRoster(table, GuessMapping(table.header), FakeContext());
    ExpectEntries(entries, {
        {2, "", "2015", "w", "w2015", "Name fehlt", true, false},
        {3, "Ohnevor", "2015", "w", "w2015", "Vorname fehlt", true, false},
        {4, "Jahr", "20x5", "w", "", "Jahrgang „20x5“ ist kein Jahr", true, false},
        {5, "Zu", "1850", "m", "", "Jahrgang 1850 liegt nicht zwischen 1926 und 2026", true, false},
        {6, "Łukasz", "2013", "m", "m2013", "Name enthält „Ł“, das die Datei nicht speichern kann", true, false},
        {7, "Divers", "2014", "d", "d2014", "", false, true},
        {8, "Fremd", "2014", "x", "", "Geschlecht „x“ ist nicht m, w oder d", false, false},
        {9, "Leer", "2015", "", "", "Geschlecht fehlt", false, false},
        {10, "Berg", "2015", "w", "w2015", "bereits in der Datenbank: Lena Berg (2015)", false, false},
        {11, "Doppelt", "2016", "w", "w2016", "", false, true},
        // Blanks and letter case do not tell two athletes apart.
        {12, "doppelt", "2016", "w", "w2016", "doppelt in der Liste (Zeile 11)", false, false},
        // A field more than the header has is ignored.
        {13, "Lang", "2015", "w", "w2015", "", false, true},
    });
}

TEST(RosterJudge, BirthDatesServeWhenThereIsNoYear) {
    const TRosterTable windows = ParseRoster(RosterFixtureBytes("tab_windows1252.txt"));
    ExpectEntries(JudgeRoster(windows, GuessMapping(windows.header), FakeContext()),
                  {{2, "Größer", "2013", "m", "m2013", "", false, true},
                   {3, "Straßer", "2016", "w", "w2016", "", false, true}});
    const TRosterTable bad = ParseRoster(RosterFixtureBytes("datum_fehler.csv"));
    ExpectEntries(JudgeRoster(bad, GuessMapping(bad.header), FakeContext()),
                  {{2, "Tag", "31.02.2015", "w", "", "Geburtsdatum „31.02.2015“ ist kein Datum TT.MM.JJJJ", true, false},
                   {3, "Format", "2015-02-03", "w", "", "Geburtsdatum „2015-02-03“ ist kein Datum TT.MM.JJJJ", true,
                    false}});
}

TEST(RosterJudge, AYearColumnWinsOverTheBirthDateAndAnEmptyOneFallsBackToIt) {
    const TRosterTable table = ParseRoster("Name;Vorname;Jahrgang;Geburtsdatum;Geschlecht\n"
                                           "Eins;A;2014;01.01.2015;m\nZwei;B;;01.01.2015;m\nDrei;C;;;m\n");
    ExpectEntries(JudgeRoster(table, GuessMapping(table.header), FakeContext()),
                  {{2, "Eins", "2014", "m", "m2014", "", false, true},
                   {3, "Zwei", "2015", "m", "m2015", "", false, true},
                   {4, "Drei", "", "m", "", "Jahrgang fehlt", true, false}});
}

TEST(RosterJudge, ACorrectedMappingIsWhatCounts) {
    const TRosterTable table = ParseRoster("Spalte1;Spalte2;Spalte3;Spalte4\nBerg;Ina;2016;w\n");
    TRosterMapping mapping = GuessMapping(table.header);
    ExpectEntries(JudgeRoster(table, mapping, FakeContext()),
                  {{2, "", "", "", "", "Name fehlt; Vorname fehlt; Jahrgang fehlt; Geschlecht fehlt", true, false}});
    mapping[TRosterField::Name] = 0;
    mapping[TRosterField::Vorname] = 1;
    mapping[TRosterField::Jahrgang] = 2;
    mapping[TRosterField::Geschlecht] = 3;
    ExpectEntries(JudgeRoster(table, mapping, FakeContext()), {{2, "Berg", "2016", "w", "w2016", "", false, true}});
}

} // namespace
} // namespace kova::app::test

// The competition's rules without the form: age computation and year folding, the duplicate
// test, storable names, the class and discipline tests on a database, and the review behind the
// form's warnings (doubles, starts against the limits).
#include "meldung_fixture.h"

#include "model/CompetitionRules.h"
#include "registrations/EntryReview.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kova::app::test {
namespace {

TEST(MeldungAge, FoldsYearsIntoZeroToHundred) {
    struct Case {
        const char* year;
        int competitionYear;
        int age;
    };
    const Case cases[] = {
        {"1995", 2010, 15},  {"95", 2010, 15},    {"05", 2010, 5},   {"5", 2010, 5},      {"2010", 2010, 0},
        {"1910", 2010, 100}, {"1909", 2010, 1},   {"2011", 2010, 99}, {"2110", 2010, 0},  {"-5", 2010, 15},
        {"+95", 2010, 15},   {"", 2010, 100},     {"abc", 2010, 100}, {"19a5", 2010, 100}, {"-", 2010, 100},
        {" 1995", 2010, 100}, {"99999999999", 2010, 100},
        // Far out of range: whole centuries at once, same result as folding step by step.
        {"2000000000", 2010, 10}, {"-2000000000", 2010, 10},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetAlter(c.year, c.competitionYear), c.age) << '"' << c.year << "\" in " << c.competitionYear;
    }
}

TEST(MeldungAge, YearFieldFoldsAgainstTheCalendarYear) {
    struct Case {
        const char* typed;
        std::int64_t stored;
    };
    const Case cases[] = {{"95", 1995}, {"26", 1926}, {"25", 2025}, {"", 1926},   {"-", 1926},
                          {"0", 2000},  {"1995", 1995}, {"2027", 1927}, {"1926", 1926}, {"1925", 2025}};
    for (const Case& c : cases) EXPECT_EQ(FoldYearOfBirth(c.typed, 2026), c.stored) << '"' << c.typed << '"';
}

TEST(MeldungAge, WholeNumbersOnly) {
    struct Case {
        const char* text;
        std::optional<std::int32_t> value;
    };
    const Case cases[] = {{"1995", 1995},       {"-5", -5},          {"+7", 7},           {"0042", 42},
                          {"", std::nullopt},   {"-", std::nullopt}, {"+", std::nullopt}, {"12-4", std::nullopt},
                          {"1e3", std::nullopt}, {" 12", std::nullopt}, {"12 ", std::nullopt},
                          {"2147483647", 2147483647}, {"2147483648", std::nullopt}, {"--1", std::nullopt}};
    for (const Case& c : cases) EXPECT_EQ(ParseWholeNumber(c.text), c.value) << '"' << c.text << '"';
}

TEST(MeldungDuplicates, OnlyRealDisciplinesCount) {
    struct Case {
        const char* tested;
        const char* o1;
        const char* o2;
        const char* o3;
        bool usedOnce;
    };
    const Case cases[] = {
        {"Ballwurf", "Sprint", "", "Staffel", true},
        {"Ballwurf", "Sprint", "Ballwurf", "", false},
        {"Ballwurf", "", "", "Ballwurf", false},
        {"Ballwurf", "BALLWURF", "ballwurf", "", true},  // case-sensitive comparison
        {"- keine -", "- keine -", "- keine -", "- keine -", true},
        {"", "", "", "", true},
        {"Lauf-Sprung", "Lauf-Sprung", "", "", true},  // a "-" anywhere means no discipline
        {"Ballwurf", "Ballwurf ", "", "", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsDiszMultiple(c.tested, c.o1, c.o2, c.o3), c.usedOnce) << c.tested << " / " << c.o1 << " / " << c.o2
                                                                          << " / " << c.o3;
    }
}

TEST(MeldungNames, FirstCharacterTheFileCannotHold) {
    struct Case {
        const char* text;
        std::optional<std::string> bad;
    };
    const Case cases[] = {
        {"Müller-Lüdenscheidt", std::nullopt},
        {"Straße \"x\" \\ €", std::nullopt},
        {"", std::nullopt},
        {"Łukasz", std::string("Ł")},
        {"Ana Ćorić", std::string("Ć")},
        {"Emma \xF0\x9F\x98\x80", std::string("\xF0\x9F\x98\x80")},
    };
    for (const Case& c : cases) EXPECT_EQ(FirstUnstorableCharacter(c.text), c.bad) << c.text;
}

TEST(MeldungNames, LiteralsDoubleTheirQuotes) {
    EXPECT_EQ(QuoteLiteral("Ballwurf"), "Ballwurf");
    EXPECT_EQ(QuoteLiteral("Hoch \"Sprung\""), "Hoch \"\"Sprung\"\"");
    EXPECT_EQ(QuoteLiteral("\""), "\"\"");
}

class MeldungRules : public MeldungDatabase {
protected:
    TCompetitionRules Rules(int calendarYear = 2026) {
        return TCompetitionRules(dm_->TalmirMySQLTools(), dm_->ABSQAK(), dm_->ABSQDisz(), dm_->ABSQCheck(),
                                 [calendarYear] { return calendarYear; });
    }
};

TEST_F(MeldungRules, LookupsPassUnknownValuesThrough) {
    const TCompetitionRules rules = Rules();
    EXPECT_EQ(rules.GetAKKuerzel("Mädchen 14/15"), "W31");
    EXPECT_EQ(rules.GetAKKuerzel("W31"), "W31");
    EXPECT_EQ(rules.GetAKKuerzel("mädchen 14/15"), "mädchen 14/15");
    EXPECT_EQ(rules.GetAKKuerzel(""), "");
    EXPECT_EQ(rules.GetDisziplinKuerzel("Ballwurf"), "BAL");
    EXPECT_EQ(rules.GetDisziplinKuerzel("BALLWURF"), "BAU");
    EXPECT_EQ(rules.GetDisziplinKuerzel("Hoch \"Sprung\""), "HOC");
    EXPECT_EQ(rules.GetDisziplinKuerzel("x\" OR Kuerzel<>\""), "x\" OR Kuerzel<>\"");
}

TEST_F(MeldungRules, ClassFitsTheAgeInTheCompetitionYear) {
    struct Case {
        const char* className;
        const char* year;
        bool allowed;
    };
    const Case cases[] = {
        {"Mädchen 14/15", "1995", true},  {"Mädchen 14/15", "1996", true},  {"Mädchen 14/15", "1994", false},
        {"Mädchen 14/15", "1997", false}, {"Mädchen 14/15", "95", true},    {"W31", "1995", true},
        {"Mädchen 10/11", "2000", true},  {"Mädchen 10/11", "1995", false}, {"Lehrer", "", true},
        {"Lehrer", "1910", true},         {"Lehrer", "1985", false},        {"Mädchen 14/15", "", false},
        {"unbekannt", "1995", false},     {"", "1995", false},
        {"x\" OR Kuerzel<>\"", "1995", false},
    };
    const TCompetitionRules rules = Rules();
    EXPECT_EQ(rules.CompetitionYear(), 2010);
    for (const Case& c : cases) {
        EXPECT_EQ(rules.IsAKAllowedForYear(c.className, c.year), c.allowed) << c.className << " / " << c.year;
    }
}

TEST_F(MeldungRules, WithoutACompetitionRowAgesReferToTheCalendarYear) {
    Execute("DELETE FROM Wettkampf");
    const TCompetitionRules rules = Rules(2026);
    EXPECT_EQ(rules.CompetitionYear(), 2026);
    EXPECT_TRUE(rules.IsAKAllowedForYear("Mädchen 14/15", "2011"));
    EXPECT_FALSE(rules.IsAKAllowedForYear("Mädchen 14/15", "1995"));
    EXPECT_EQ(Rules(2030).CompetitionYear(), 2030);
}

TEST_F(MeldungRules, CompetitionRowWithoutAYearFallsBackToTheCalendarYear) {
    Execute("UPDATE Wettkampf SET WkJahr=NULL");
    EXPECT_EQ(Rules(2026).CompetitionYear(), 2026);
}

TEST_F(MeldungRules, DisciplineAllowedExactlyWhenThePairExists) {
    struct Case {
        const char* className;
        const char* discipline;
        bool allowed;
    };
    const Case cases[] = {
        {"Mädchen 14/15", "Ballwurf", true},
        {"W31", "BAL", true},
        {"Mädchen 14/15", "Hoch \"Sprung\"", true},
        {"Mädchen 14/15", "Geheim", true},  // allowed by its pair, whether listed or not
        {"Mädchen 10/11", "Ballwurf", false},
        {"Mädchen 10/11", "- keine -", true},
        {"Jungen 10/11", "- keine -", false},  // "no discipline" needs its pair too
        {"", "Sprint 50 m", false},
        {"Mädchen 14/15", "", false},
        {"Mädchen 14/15", "ballwurf", false},
        {"W31\" OR KlKuerzel<>\"", "BAL", false},
    };
    const TCompetitionRules rules = Rules();
    for (const Case& c : cases) {
        EXPECT_EQ(rules.IsDiszAllowedForClass(c.className, c.discipline), c.allowed) << c.className << " / "
                                                                                    << c.discipline;
    }
}

TEST_F(MeldungRules, RulesSeeChangesOfTheDatabaseAtOnce) {
    const TCompetitionRules rules = Rules();
    EXPECT_FALSE(rules.IsDiszAllowedForClass("Jungen 14/15", "Weitsprung"));
    Execute("INSERT INTO KlasseDiszplin (KlKuerzel, DzKuerzel) VALUES(\"M31\", \"WEI\")");
    EXPECT_TRUE(rules.IsDiszAllowedForClass("Jungen 14/15", "Weitsprung"));
    Execute("UPDATE Klassen SET AlterBis=16 WHERE Kuerzel=\"M31\"");
    EXPECT_TRUE(rules.IsAKAllowedForYear("Jungen 14/15", "1994"));
}

// ---- Review: doubles and limits ----

// The fixture's Eva Maier (1995, W31) plus registrations chosen for the counts of class W41:
// one with an individual start, one with a relay start only, two without any start ("-" and
// empty fields), the registration being edited (a start and a relay), and one of another school
// that the registration list does not show.
constexpr const char* kEdited = "N00000007";

class EntryReview : public MeldungDatabase {
protected:
    void SetUp() override {
        MeldungDatabase::SetUp();
        Add("N00000001", "Anders", "Ada", "2000", "W41", "SPR", "", "", "");
        Add("N00000002", "Berg", "Bea", "2000", "W41", "", "", "", "STA");
        Add("N00000003", "Cramer", "Cleo", "2000", "W41", "-", "-", "-", "-");
        Add("N00000004", "Dorn", "Dana", "2000", "W41", "", "", "", "");
        Add(kEdited, "Groß", "Gila", "2000", "W41", "SPR", "BAL", "", "STA");
        Add("N00000009", "Fremd", "Uwe", "2000", "W41", "SPR", "", "", "STA", "V00000002");
    }

    void Add(const char* id, const char* name, const char* vorname, const char* year, const char* ak, const char* d1,
             const char* d2, const char* d3, const char* relay, const char* verein = "V00000001") {
        Execute(std::string("INSERT INTO Namen (ID, Name, Vorname, Jahrgang, AK, Disziplin1, Disziplin2, Disziplin3, "
                            "Staffel, VereinID) VALUES(\"") +
                id + "\", \"" + name + "\", \"" + vorname + "\", " + year + ", \"" + ak + "\", \"" + d1 + "\", \"" +
                d2 + "\", \"" + d3 + "\", \"" + relay + "\", \"" + verein + "\")");
    }

    TEntryReview Review(const TEntryDraft& draft, const TCompetitionLimits& limits = {}) {
        return ReviewEntry(dm_->TalmirMySQLTools(), dm_->ABSQCheck(), draft, limits);
    }
};

TEST_F(EntryReview, DoublesIgnoreCaseAndBlanksButNotTheYearNorTheRegistrationItself) {
    Add("N00000010", "Müller", "Jörg", "2001", "", "", "", "", "");
    Add("N00000011", "", "", "1995", "", "", "", "", "");  // a new registration not yet filled in
    Add("N00000012", "Maier", "Eva", "1995", "", "", "", "", "");
    struct Case {
        const char* what;
        const char* id;
        const char* name;
        const char* vorname;
        const char* year;
        std::vector<std::string> twins;
    };
    const Case cases[] = {
        {"a new registration of a registered athlete", "", "Maier", "Eva", "1995",
         {"Eva Maier (1995)", "Eva Maier (1995)"}},
        {"letter case and blanks do not count", "", " MAIER", "e va ", "1995", {"Eva Maier (1995)", "Eva Maier (1995)"}},
        {"German capitals fold too", "", "MÜLLER", "JÖRG", "2001", {"Jörg Müller (2001)"}},
        {"the edited registration is not its own double", "N11678868", "Maier", "Eva", "1995", {"Eva Maier (1995)"}},
        {"another year is another athlete", "", "Maier", "Eva", "1996", {}},
        {"a year not yet folded matches nothing", "", "Maier", "Eva", "95", {}},
        {"another first name is another athlete", "", "Maier", "Evi", "1995", {}},
        {"no name is nobody's double", "", "", " ", "1995", {}},
        {"another school's registration is not listed", "", "Fremd", "Uwe", "2000", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TEntryDraft draft;
        draft.id = c.id;
        draft.name = c.name;
        draft.vorname = c.vorname;
        draft.jahrgang = c.year;
        const TEntryReview review = Review(draft);
        EXPECT_EQ(review.twins, c.twins);
        std::vector<std::string> expected;
        for (const std::string& twin : c.twins) expected.push_back("Hinweis: " + twin + " ist schon gemeldet – doppelt?");
        EXPECT_EQ(EntryWarnings(review, draft.classCode), expected);
    }
}

TEST_F(EntryReview, EachLimitWarnsOnlyWhenItsCountIsOver) {
    // Edited registration of W41 with two individual starts and a relay: 2 Einzel, 1 Staffel,
    // 3 together; in W41 the first two registrations and the draft have starts (3), the second
    // and the draft a relay start (2).
    TEntryDraft draft;
    draft.id = kEdited;
    draft.name = "Groß";
    draft.vorname = "Gila";
    draft.jahrgang = "2000";
    draft.classCode = "W41";
    draft.disciplines = {"Sprint 50 m", "Ballwurf", "- keine -"};
    draft.relay = "Staffel 4x50 m";
    const TCompetitionLimits atLimit{3, 3, 2, 2, 1};  // together, class starts, class relays, Einzel, Staffel
    struct Case {
        const char* what;
        TCompetitionLimits limits;
        std::vector<std::string> warnings;
    };
    const auto lowered = [&atLimit](int TCompetitionLimits::*limit) {
        TCompetitionLimits limits = atLimit;
        limits.*limit -= 1;
        return limits;
    };
    const Case cases[] = {
        {"every count at its limit", atLimit, {}},
        {"individual starts", lowered(&TCompetitionLimits::maxEinzelDiszPerName),
         {"Hinweis: 2 Einzeldisziplinen, höchstens 1 erlaubt."}},
        {"relay starts", lowered(&TCompetitionLimits::maxStaffelPerName), {"Hinweis: 1 Staffel, höchstens 0 erlaubt."}},
        {"starts together", lowered(&TCompetitionLimits::maxEinzelPlusStaffelPerName),
         {"Hinweis: 3 Starts in Einzel und Staffel zusammen, höchstens 2 erlaubt."}},
        {"registrations of the class with a start", lowered(&TCompetitionLimits::maxNamenPerAKMitDisz),
         {"Hinweis: AK W41 hat 3 Teilnehmer mit Starts, höchstens 2 erlaubt."}},
        {"registrations of the class with a relay start", lowered(&TCompetitionLimits::maxNamenPerAKMitStaffel),
         {"Hinweis: AK W41 hat 2 Teilnehmer in der Staffel, höchstens 1 erlaubt."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TEntryReview review = Review(draft, c.limits);
        EXPECT_EQ(review.einzel, (TLimitCount{2, c.limits.maxEinzelDiszPerName}));
        EXPECT_EQ(review.staffel, (TLimitCount{1, c.limits.maxStaffelPerName}));
        EXPECT_EQ(review.together, (TLimitCount{3, c.limits.maxEinzelPlusStaffelPerName}));
        EXPECT_EQ(review.classWithStart, (TLimitCount{3, c.limits.maxNamenPerAKMitDisz}));
        EXPECT_EQ(review.classWithRelay, (TLimitCount{2, c.limits.maxNamenPerAKMitStaffel}));
        EXPECT_EQ(EntryWarnings(review, draft.classCode), c.warnings);
    }
}

TEST_F(EntryReview, TheClassCountsTheDraftInsteadOfItsStoredRow) {
    struct Case {
        const char* what;
        const char* id;
        const char* classCode;
        std::array<std::string, 3> disciplines;
        const char* relay;
        int withStart, withRelay;
    };
    const Case cases[] = {
        // Stored: N00000001, N00000002 and the edited N00000007 have starts, N00000002 and
        // N00000007 relay starts.
        {"the edited registration's unsaved choice replaces its stored one", kEdited, "W41",
         {"- keine -", "- keine -", "- keine -"}, "- keine -", 2, 1},
        {"a relay start alone counts as a start", kEdited, "W41", {"", "", ""}, "Staffel 4x50 m", 3, 2},
        {"without an ID nothing is left out", "", "W41", {"Sprint 50 m", "", ""}, "", 4, 2},
        {"moved to another class it counts there", kEdited, "W31", {"Sprint 50 m", "", ""}, "", 2, 1},
        {"no class chosen: nothing to count", kEdited, "", {"Sprint 50 m", "", ""}, "Staffel 4x50 m", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TEntryDraft draft;
        draft.id = c.id;
        draft.name = "Groß";
        draft.vorname = "Gila";
        draft.jahrgang = "2000";
        draft.classCode = c.classCode;
        draft.disciplines = c.disciplines;
        draft.relay = c.relay;
        const TEntryReview review = Review(draft);
        EXPECT_EQ(review.classWithStart.count, c.withStart);
        EXPECT_EQ(review.classWithRelay.count, c.withRelay);
    }
}

} // namespace
} // namespace kova::app::test

// The pupil lists of tests/app/roster and the competition the roster tests judge them against.
#pragma once

#include "check_competition.h"

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kova::app::test {

inline std::string RosterFixturePath(const char* name) { return std::string(KOVA_ROSTER_FIXTURES) + "/" + name; }

inline std::string RosterFixtureBytes(const char* name) {
    std::ifstream in(RosterFixturePath(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The check's competition (year 2026; W41 ages 10–11, M31 ages 12–13) with a wider girls' class
// W31 for ages 10–13, so a girl born 2015 fits two classes and must get the narrower W41; and
// Lena Berg (2015) entered already.
inline std::vector<std::string> RosterCompetitionStatements() {
    std::vector<std::string> statements = CompetitionStatements();
    statements.push_back(
        "INSERT INTO Klassen (Kuerzel, Klasse, SEX, AlterVon, AlterBis) VALUES(\"W31\", \"Mädchen 10-13\", \"W\", 10, 13)");
    statements.push_back(InsertAthlete(1, {"Berg", "Lena", "2015", "W41", "SPR", "-", "-", "-"}));
    return statements;
}

} // namespace kova::app::test

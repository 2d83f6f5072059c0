// The working database's side of the roster import: what judging a pupil list needs to know of
// it (competition year, class rule, who is entered already) and the writing of the rows the user
// kept. The import window runs it on the data module's queries, the console command on a session
// of its own; neither needs widgets.
#pragma once

#include "import/RosterList.h"
#include "model/GenSerials.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kova {
class TABSQuery;
}

namespace kova::app {

class TTalmirMySQLTools;

// The school's registrations as the registration list and the check see them; the take-over and
// the roster import look for doubles among exactly these.
inline constexpr const char* kSchoolRegistrationsStatement =
    "SELECT n.ID, n.Name, n.Vorname, n.Jahrgang FROM Namen n, Verein v WHERE v.ID = n.VereinId";

class TRosterDatabase {
public:
    // `classLookup`, `disciplineLookup` and `check` serve the rule tests (as in the entry form);
    // `work` runs the reading and writing statements. The queries must outlive this object.
    TRosterDatabase(const TTalmirMySQLTools& tools, TABSQuery& classLookup, TABSQuery& disciplineLookup,
                    TABSQuery& check, TABSQuery& work, TGenSerials serials = TGenSerials());

    // Reads the competition year, the classes and the school's registrations. The context's class
    // proposal calls back into this object, which must outlive it.
    [[nodiscard]] TRosterContext Context();

    // Of the classes whose SEX is the sex letter (any letter case), in the order the entry form
    // lists them (SEX, then AlterBis), the first that admits the year by the entry form's rule
    // test: the one with the lowest upper age. Empty when none does.
    [[nodiscard]] std::string ProposeClass(std::string_view sex, std::string_view year);

    // Adds `entry` as a registration without disciplines of the school, in one INSERT with a new
    // "N" identifier, and returns the identifier. REQUIRES: the entry is not blocked.
    std::string Add(const TRosterEntry& entry);

    // Adds every checked entry that is not blocked, in list order; the new identifiers in order.
    std::vector<std::string> AddChecked(const std::vector<TRosterEntry>& entries);

private:
    [[nodiscard]] std::string FreeIdentifier();

    const TTalmirMySQLTools& tools_;
    TABSQuery& classLookup_;
    TABSQuery& disciplineLookup_;
    TABSQuery& check_;
    TABSQuery& work_;
    TGenSerials serials_;
    std::vector<std::pair<std::string, std::string>> classes_;  // Kuerzel, SEX in list order
    std::map<std::pair<std::string, std::string>, std::string> proposals_;  // (sex, year) → code
    std::string lastId_;
};

} // namespace kova::app

// What the entry form weighs besides its rules: whether the athlete seems to be registered
// already, and how many starts the registration and its age class come to against the
// competition's limits. The answers are warnings only: two pupils may share a name and a year,
// and the full check judges the limits when the database goes out. So none of them keeps the
// form from closing with OK, and none changes what is stored.
//
// No widgets: the review reads the other registrations through one query and counts plain UTF-8
// texts, so it can be tested and measured without a window.
#pragma once

#include "model/CompetitionRules.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace kova {
class TABSQuery;
}

namespace kova::app {

class TTalmirMySQLTools;

// The registration as the form holds it now, not yet stored.
struct TEntryDraft {
    // The registration being edited; its stored row is left out, so it neither counts twice nor
    // is its own double. Empty: nothing is left out.
    std::string id;
    std::string name, vorname, jahrgang;
    // The chosen class's code; empty when no class is chosen.
    std::string classCode;
    // As displayed: a text that is empty or contains "-" stands for no discipline.
    std::array<std::string, 3> disciplines;
    std::string relay;
};

// One count against its limit.
struct TLimitCount {
    int count = 0;
    int limit = 0;
    [[nodiscard]] bool Over() const noexcept { return count > limit; }
    friend bool operator==(const TLimitCount&, const TLimitCount&) = default;
};

struct TEntryReview {
    TLimitCount einzel;          // individual starts of the draft (MaxEinzelDiszPerName)
    TLimitCount staffel;         // its relay starts (MaxStaffelPerName)
    TLimitCount together;        // both (MaxEinzelPlusStaffelPerName)
    TLimitCount classWithStart;  // registrations of the class with any start (MaxNamenPerAKMitDisz)
    TLimitCount classWithRelay;  // registrations of the class with a relay start (MaxNamenPerAKMitStaffel)
    // Each other registration with the draft's duplicate key, as "Vorname Name (Jahrgang)".
    std::vector<std::string> twins;
};

// Reviews `draft` against the school's other registrations in the working database, read on
// `query`. The class counts follow the full check: a stored registration counts for its stored
// class code (exact case) when one of its four fields holds a start; the draft counts instead of
// its stored row, for the chosen class. No class chosen: the class counts are 0. The double test
// needs a name or first name and a year that is a whole number. Engine errors pass to the caller.
[[nodiscard]] TEntryReview ReviewEntry(const TTalmirMySQLTools& tools, TABSQuery& query, const TEntryDraft& draft,
                                       const TCompetitionLimits& limits);

// The review's warnings as the error list shows them (German, UTF-8): one per double, then one
// per count over its limit, in the order of TEntryReview's counts.
[[nodiscard]] std::vector<std::string> EntryWarnings(const TEntryReview& review, std::string_view classCode);

} // namespace kova::app

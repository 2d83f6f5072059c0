#include "import/RosterImport.h"

#include "engine/api/ABSQuery.h"
#include "model/CompetitionRules.h"
#include "model/HexBin.h"
#include "model/TalmirMySQLTools.h"

#include <cctype>

namespace kova::app {
namespace {

constexpr const char* kVereinId = "V00000001";
constexpr std::string_view kPrefix = "N";

[[nodiscard]] std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// Text as it may stand between double quotes, cleaned as the take-over cleans it.
[[nodiscard]] std::string Cleaned(std::string_view text) {
    return THexBin::TrimBlanks(TTalmirMySQLTools::SanitizeQuotes(text));
}

} // namespace

TRosterDatabase::TRosterDatabase(const TTalmirMySQLTools& tools, TABSQuery& classLookup, TABSQuery& disciplineLookup,
                                 TABSQuery& check, TABSQuery& work, TGenSerials serials)
    : tools_(tools),
      classLookup_(classLookup),
      disciplineLookup_(disciplineLookup),
      check_(check),
      work_(work),
      serials_(std::move(serials)) {}

TRosterContext TRosterDatabase::Context() {
    const TCompetitionRules rules(tools_, classLookup_, disciplineLookup_, check_);
    TRosterContext context;
    context.competitionYear = rules.CompetitionYear();

    classes_.clear();
    proposals_.clear();
    if (tools_.RunSQL(work_, TTalmirMySQLTools::kOpen, "SELECT * FROM Klassen ORDER BY SEX, AlterBis;")) {
        for (; !work_.Eof(); work_.Next()) {
            classes_.emplace_back(work_.FieldByName("Kuerzel").AsString(), work_.FieldByName("SEX").AsString());
        }
    }
    if (tools_.RunSQL(work_, TTalmirMySQLTools::kOpen, kSchoolRegistrationsStatement)) {
        for (; !work_.Eof(); work_.Next()) {
            const std::string name = work_.FieldByName("Name").AsString();
            const std::string vorname = work_.FieldByName("Vorname").AsString();
            // A row without any name is a registration not yet filled in: nobody's double.
            if (THexBin::TrimBlanks(name).empty() && THexBin::TrimBlanks(vorname).empty()) continue;
            const std::string jahrgang = work_.FieldByName("Jahrgang").AsString();
            context.known.emplace(DuplicateKey(name, vorname, jahrgang), vorname + " " + name + " (" + jahrgang + ")");
        }
    }
    work_.Close();
    context.proposeClass = [this](std::string_view sex, std::string_view year) { return ProposeClass(sex, year); };
    return context;
}

std::string TRosterDatabase::ProposeClass(std::string_view sex, std::string_view year) {
    const std::pair<std::string, std::string> asked{Lower(sex), std::string(year)};
    if (const auto known = proposals_.find(asked); known != proposals_.end()) return known->second;
    const TCompetitionRules rules(tools_, classLookup_, disciplineLookup_, check_);
    std::string proposal;
    for (const auto& [code, classSex] : classes_) {
        if (Lower(classSex) != asked.first) continue;
        if (rules.IsAKAllowedForYear(code, year)) {
            proposal = code;
            break;
        }
    }
    proposals_.emplace(asked, proposal);
    return proposal;
}

std::string TRosterDatabase::FreeIdentifier() {
    // Many rows are written within one two-second slot; each takes the slot after the previous
    // row's, so only a clash with an older registration costs another look-up.
    std::string id = serials_.NewSerial(kPrefix, "");
    if (!lastId_.empty() && id.size() == lastId_.size() && id <= lastId_) {
        id = TGenSerials::IncSerial(lastId_, static_cast<int>(kPrefix.size()));
    }
    while (tools_.RunSQL(work_, TTalmirMySQLTools::kOpen, "SELECT ID FROM Namen WHERE ID=\"" + id + "\"")) {
        id = TGenSerials::IncSerial(id, static_cast<int>(kPrefix.size()));
    }
    work_.Close();
    lastId_ = id;
    return id;
}

std::string TRosterDatabase::Add(const TRosterEntry& entry) {
    const std::string id = FreeIdentifier();
    const std::string year = entry.jahrgang.empty() ? std::string("NULL") : entry.jahrgang;
    (void)tools_.RunSQL(work_, TTalmirMySQLTools::kExecute,
                        "INSERT INTO Namen (ID, Name, Vorname, Jahrgang, AK, Disziplin1, Disziplin2, Disziplin3, "
                        "Staffel, VereinID) VALUES(\"" +
                            id + "\", \"" + Cleaned(entry.name) + "\", \"" + Cleaned(entry.vorname) + "\", " + year +
                            ", \"" + Cleaned(entry.classCode) + "\", \"\", \"\", \"\", \"\", \"" + kVereinId + "\")");
    return id;
}

std::vector<std::string> TRosterDatabase::AddChecked(const std::vector<TRosterEntry>& entries) {
    std::vector<std::string> ids;
    for (const TRosterEntry& entry : entries) {
        if (entry.checked && !entry.blocked) ids.push_back(Add(entry));
    }
    return ids;
}

} // namespace kova::app

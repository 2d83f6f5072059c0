#include "import/RosterCommand.h"

#include "engine/api/ABSMain.h"
#include "import/RosterImport.h"
#include "model/DModule.h"
#include "model/RegistrationFile.h"
#include "model/TalmirMySQLTools.h"

#include <algorithm>
#include <exception>
#include <fstream>
#include <iterator>
#include <ostream>

namespace kova::app {
namespace {

constexpr const char* kUsage = "Aufruf: kova-meldungen roster LISTE.csv --into DATEI.abs [--dry-run]\n";

// A session of its own with the registration database, so the console never meets the
// application's sessions when both live in one process.
class TRosterTarget {
public:
    TRosterTarget(const std::string& fileName, bool readOnly) {
        session_.SetSessionName("KovaMeldungenRoster");
        database_.SetSessionName(session_.SessionName());
        database_.SetDatabaseName("RosterTarget");
        database_.SetDatabaseFileName(fileName);
        database_.SetPassword(std::string(kDatabasePassword));
        database_.SetReadOnly(readOnly);
        database_.SetSilentMode(true);
        for (TABSQuery* query : {&classLookup_, &disciplineLookup_, &check_, &work_}) {
            query->SetSessionName(session_.SessionName());
            query->SetDatabaseName(database_.DatabaseName());
        }
        session_.SetActive(true);
        database_.Open();  // a file that cannot be opened fails here
        RequireRegistrationList(database_);
    }
    ~TRosterTarget() {
        try {
            for (TABSQuery* query : {&classLookup_, &disciplineLookup_, &check_, &work_}) query->Close();
            database_.Close();
        } catch (const std::exception&) {
            // The rows were written and flushed before; a failing close cannot take them back.
        }
    }
    TRosterTarget(const TRosterTarget&) = delete;
    TRosterTarget& operator=(const TRosterTarget&) = delete;

    [[nodiscard]] TRosterDatabase& Database() noexcept { return rosterDatabase_; }
    void Flush() { database_.FlushBuffers(); }

private:
    TABSComponentOwner owner_;  // first: it outlives the components it knows
    TABSSession session_{&owner_};
    TABSDatabase database_{&owner_};
    TABSQuery classLookup_{&owner_};
    TABSQuery disciplineLookup_{&owner_};
    TABSQuery check_{&owner_};
    TABSQuery work_{&owner_};
    TTalmirMySQLTools tools_;
    TRosterDatabase rosterDatabase_{tools_, classLookup_, disciplineLookup_, check_, work_};
};

void PrintEntries(const std::vector<TRosterEntry>& entries, std::ostream& out) {
    out << "Zeile\tÜbernehmen\tName\tVorname\tJahrgang\tGeschlecht\tKlasse\tAK\tHinweis\n";
    for (const TRosterEntry& e : entries) {
        out << e.line << '\t' << (e.checked ? "ja" : "nein") << '\t' << e.name << '\t' << e.vorname << '\t'
            << e.jahrgang << '\t' << e.geschlecht << '\t' << e.klasse << '\t' << e.classCode << '\t' << e.FaultText()
            << '\n';
    }
}

} // namespace

int RunRosterCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    std::string list;
    std::string into;
    bool dryRun = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--into") {
            if (i + 1 >= arguments.size() || !into.empty()) {
                err << kUsage;
                return 2;
            }
            into = arguments[++i];
        } else if (argument == "--dry-run") {
            dryRun = true;
        } else if (list.empty() && !argument.starts_with("--")) {
            list = argument;
        } else {
            err << kUsage;
            return 2;
        }
    }
    if (list.empty() || into.empty()) {
        err << kUsage;
        return 2;
    }

    std::ifstream file(list, std::ios::binary);
    if (!file) {
        err << "Die Liste \"" << list << "\" kann nicht gelesen werden.\n";
        return 2;
    }
    const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    TRosterTable table;
    try {
        table = ParseRoster(bytes);
    } catch (const std::exception& error) {
        err << list << ": " << error.what() << "\n";
        return 2;
    }
    const TRosterMapping mapping = GuessMapping(table.header);
    if (mapping[TRosterField::Name] < 0 ||
        (mapping[TRosterField::Jahrgang] < 0 && mapping[TRosterField::Geburtsdatum] < 0)) {
        err << "Die Kopfzeile der Liste \"" << list
            << "\" hat keine Spalte Name (oder Nachname) und keine Spalte Jahrgang (oder Geburtsjahr, Geburtsdatum).\n";
        return 1;
    }

    try {
        RequireDatabaseFileCandidate(into);
        TRosterTarget target(into, dryRun);
        const TRosterContext context = target.Database().Context();
        const std::vector<TRosterEntry> entries = JudgeRoster(table, mapping, context);
        PrintEntries(entries, out);
        const bool anyFault =
            std::any_of(entries.begin(), entries.end(), [](const TRosterEntry& e) { return !e.faults.empty(); });
        if (dryRun) {
            const auto clean = std::count_if(entries.begin(), entries.end(), [](const TRosterEntry& e) { return e.checked; });
            out << "Probelauf: " << clean << " von " << entries.size() << " Zeilen würden übernommen.\n";
        } else {
            const std::vector<std::string> added = target.Database().AddChecked(entries);
            target.Flush();
            out << added.size() << " von " << entries.size() << " Zeilen übernommen in: " << into << "\n";
        }
        return anyFault ? 1 : 0;
    } catch (const ENotARegistrationFile& error) {
        err << error.what() << "\n";
        return 2;
    } catch (const std::exception& error) {
        err << into << ": " << error.what() << "\n";
        return 2;
    }
}

} // namespace kova::app

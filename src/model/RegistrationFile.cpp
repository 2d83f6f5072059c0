#include "model/RegistrationFile.h"

#include "engine/api/ABSMain.h"

#include <filesystem>
#include <vector>

namespace kova::app {

void RequireDatabaseFileCandidate(const std::string& fileName) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(fileName, error);
    if (error) return;  // missing or unreachable: the engine says which
    if (std::filesystem::is_directory(status)) {
        throw ENotARegistrationFile("\"" + fileName + "\" ist ein Ordner, keine Meldungsdatenbank.");
    }
    if (std::filesystem::is_regular_file(status) && std::filesystem::file_size(fileName, error) == 0 && !error) {
        throw ENotARegistrationFile("\"" + fileName + "\" ist leer, keine Meldungsdatenbank.");
    }
}

namespace {

struct TListTable {
    const char* name;
    std::vector<const char*> columns;
};

// What RegistrationListStatement reads, the first statement both console commands run.
const TListTable kListTables[] = {
    {"Namen", {"ID", "Name", "Vorname", "AK", "Jahrgang", "Disziplin1", "Disziplin2", "Disziplin3", "Staffel",
               "VereinId"}},
    {"Verein", {"ID", "Schule"}},
};

} // namespace

void RequireRegistrationList(TABSDatabase& database) {
    const std::string file = "\"" + database.DatabaseFileName() + "\" ist keine Meldungsdatenbank";
    for (const TListTable& wanted : kListTables) {
        TABSTable table;
        table.SetSessionName(database.SessionName());
        table.SetDatabaseName(database.DatabaseName());
        table.SetTableName(wanted.name);
        if (!table.Exists()) {
            throw ENotARegistrationFile(file + " (die Tabelle \"" + wanted.name + "\" fehlt).");
        }
        table.Open();
        for (const char* column : wanted.columns) {
            if (table.FieldDefs().Find(column) == nullptr) {
                throw ENotARegistrationFile(file + " (der Tabelle \"" + wanted.name + "\" fehlt die Spalte \"" +
                                            column + "\").");
            }
        }
    }
}

} // namespace kova::app

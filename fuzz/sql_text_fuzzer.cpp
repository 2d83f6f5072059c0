// Runs each input as the SQL text of a query on a small registration database (the tables a
// competition template carries, with rows, plus tables with indexes, a memo and a BLOB column).
// Every input starts from the same file. Whatever the text does, it must end in rows or in an
// engine error, and the file it leaves must pass the integrity check: a statement that damaged
// the file without failing is a finding.
#include "FuzzSupport.h"
#include "engine/api/ABSMain.h"
#include "engine/core/FormatSettings.h"
#include "tests/engine/api/registration_schema.h"

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace kova;

constexpr const char* kAlias = "fuzz_sql";

// Beyond the template's tables: an indexed table with the value kinds a registration file holds,
// and one with an automatic key.
const char* const kExtraStatements[] = {
    "CREATE TABLE t1 (a Integer, b Integer, c String(20), d Float, m Memo, g Blob, w Date, l Logical)",
    "CREATE INDEX t1a ON t1 (a)",
    "CREATE UNIQUE INDEX t1c ON t1 (c DESC)",
    "INSERT INTO t1 (a, b, c, d, m, g, w, l) VALUES (1, 10, \"eins\", 1.5, \"Memo eins\", \"bytes\", \"24.03.2011\", TRUE)",
    "INSERT INTO t1 (a, b, c, d, m) VALUES (2, 20, \"zwei\", -2.25, \"Memo zwei\")",
    "INSERT INTO t1 (a, b, c) VALUES (3, NULL, \"drei\")",
    "CREATE TABLE t2 (id AutoInc, a Integer, s String(9))",
    "INSERT INTO t2 (a, s) VALUES (1, \"N11678868\")",
    "INSERT INTO t2 (a, s) VALUES (3, \"N11678869\")",
};

void Run(const std::string& text) {
    TABSQuery query;
    query.SetDatabaseName(kAlias);
    query.SetSQLText(text);
    query.Open();
    (void)fuzz::ReadAllRows(query);
}

// The database every input starts from, as file bytes.
std::vector<std::uint8_t> MakeStartFile() {
    // Dates as the program writes them.
    TFormatSettings german = *GetFormatSettings();
    german.ShortDateFormat = "dd.mm.yyyy";
    german.DateSeparator = '.';
    SetFormatSettings(german);

    const std::string path = fuzz::ScratchFile("start.kdb");
    TABSDatabase database;
    database.SetDatabaseName(kAlias);
    database.SetDatabaseFileName(path);
    database.SetSilentMode(true);
    database.CreateDatabase();
    database.Open();
    {
        TABSQuery query;
        query.SetDatabaseName(kAlias);
        std::vector<std::string> statements = apitest::RegistrationSchemaStatements();
        for (const std::string& row : apitest::RegistrationSampleRows()) statements.push_back(row);
        statements.insert(statements.end(), std::begin(kExtraStatements), std::end(kExtraStatements));
        apitest::ExecuteAll(query, statements);
        query.Close();
    }
    database.Close();
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const std::vector<std::uint8_t>& StartFile() {
    static const std::vector<std::uint8_t> bytes = MakeStartFile();
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t>& start = StartFile();
    fuzz::ClearScratchFolder();
    const std::string path = fuzz::ScratchFile("work.kdb");
    fuzz::WriteFile(path, start);

    TABSDatabase database;
    database.SetDatabaseName(kAlias);
    database.SetDatabaseFileName(path);
    database.SetSilentMode(true);
    database.Open();
    const std::string text(reinterpret_cast<const char*>(data), size);
    (void)fuzz::Attempt([&] { Run(text); });
    // Whatever ran, the file must still be whole.
    const std::vector<TABSIntegrityFinding> findings = database.CheckIntegrity();
    if (!findings.empty()) {
        std::fprintf(stderr, "statements left the file damaged: %s: %s\n", findings.front().Table.c_str(),
                     findings.front().Message.c_str());
        std::abort();
    }
    database.Close();
    return 0;
}

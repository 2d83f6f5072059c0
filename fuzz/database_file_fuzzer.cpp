// Opens each input as a database file, the way the programs meet a file someone hands them:
// read-only to check and list it, then for writing, then rebuilt by the repair. Every step must
// end in its result or in an engine error; nothing may crash, hang or allocate what the file
// merely claims to need.
#include "FuzzSupport.h"
#include "engine/api/ABSMain.h"

#include <string>
#include <vector>

namespace {

using namespace kova;

constexpr const char* kAlias = "fuzz_file";
// The enciphered seeds are made with this password; inputs made from them decipher with it.
constexpr const char* kPassword = "fuzz";

struct Connection {
    Connection(const std::string& path, bool readOnly, const char* alias = kAlias) {
        database.SetDatabaseName(alias);
        database.SetDatabaseFileName(path);
        database.SetPassword(kPassword);
        database.SetSilentMode(true);
        database.SetReadOnly(readOnly);
    }
    ~Connection() {
        (void)fuzz::Attempt([&] { database.Close(); });
    }
    TABSDatabase database;
};

std::vector<std::string> TableNames(TABSDatabase& database) {
    return database.Connection()->Tables()->TableNames();
}

// Every row of the table in stored order, then in the order of each of its indexes.
void ReadTable(const std::string& name) {
    TABSTable table;
    table.SetDatabaseName(kAlias);
    table.SetTableName(name);
    table.Open();
    (void)fuzz::ReadAllRows(table);
    std::vector<std::string> indexes;
    for (std::size_t i = 0; i < table.IndexDefs().Count(); ++i) indexes.push_back(table.IndexDefs()[i].Name);
    for (const std::string& index : indexes) (void)fuzz::Attempt([&] {
        table.SetIndexName(index);
        (void)fuzz::ReadAllRows(table);
    });
}

void ReadEverything(const std::string& path) {
    Connection connection(path, true);
    if (!fuzz::Attempt([&] { connection.database.Open(); })) return;
    std::vector<std::string> names;
    if (!fuzz::Attempt([&] { names = TableNames(connection.database); })) return;
    for (const std::string& name : names) (void)fuzz::Attempt([&] { ReadTable(name); });
    (void)fuzz::Attempt([&] { (void)connection.database.CheckIntegrity(); });
}

void Change(const std::string& path) {
    Connection connection(path, false);
    if (!fuzz::Attempt([&] { connection.database.Open(); })) return;
    std::vector<std::string> names;
    if (!fuzz::Attempt([&] { names = TableNames(connection.database); })) return;
    TABSQuery query;
    query.SetDatabaseName(kAlias);
    auto exec = [&](const std::string& text) {
        (void)fuzz::Attempt([&] {
            query.Close();
            query.SetSQLText(text);
            query.ExecSQL();
        });
    };
    if (!names.empty()) exec("DELETE FROM " + names.front());
    exec("CREATE TABLE fuzz_added (a Integer, m Memo)");
    exec("INSERT INTO fuzz_added (a, m) VALUES (1, \"added\")");
    query.Close();
}

void RepairAndRead(const std::string& path) {
    const std::string repaired = fuzz::ScratchFile("repaired.kdb");
    TABSDatabase database;
    database.SetDatabaseName(kAlias);
    database.SetDatabaseFileName(path);
    database.SetPassword(kPassword);
    database.SetSilentMode(true);
    std::string log;
    if (!fuzz::Attempt([&] { (void)database.RepairDatabase(repaired, log); })) return;
    // What the repair writes is a sound file of its own.
    Connection connection(repaired, true, "fuzz_repaired");
    connection.database.Open();
    const std::vector<TABSIntegrityFinding> findings = connection.database.CheckIntegrity();
    if (!findings.empty()) {
        std::fprintf(stderr, "the repaired file is damaged: %s: %s\n", findings.front().Table.c_str(),
                     findings.front().Message.c_str());
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::ClearScratchFolder();
    const std::string path = fuzz::ScratchFile("input.kdb");
    const std::span<const std::uint8_t> bytes(data, size);
    fuzz::WriteFile(path, bytes);
    ReadEverything(path);
    RepairAndRead(path);
    Change(path);
    return 0;
}

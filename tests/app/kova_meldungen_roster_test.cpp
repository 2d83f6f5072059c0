// The organiser's console program: "roster" prints the preview of a pupil list against a
// registration database and adds the rows without faults; a dry run leaves the file as it was.
#include "console_fixture.h"
#include "roster_fixture.h"

#include "output/QUVCommand.h"

#include <gtest/gtest.h>


#include <fstream>
#include <set>
#include <sstream>

namespace kova::app::test {
namespace {

// One stored registration, every column the import writes.
struct TStored {
    std::string id, name, vorname, jahrgang, ak, d1, d2, d3, staffel, verein;
    bool operator==(const TStored&) const = default;
};

std::ostream& operator<<(std::ostream& os, const TStored& s) {
    return os << s.id << '|' << s.name << '|' << s.vorname << '|' << s.jahrgang << '|' << s.ak << '|' << s.d1 << '|'
              << s.d2 << '|' << s.d3 << '|' << s.staffel << '|' << s.verein;
}

class KovaMeldungenRoster : public ConsoleFixture {
protected:
    std::string MakeTarget() {
        const std::string file = folder_.filePath(QStringLiteral("schule.abs")).toStdString();
        MakeDatabase(file, RosterCompetitionStatements());
        return file;
    }
    std::string WriteList(const char* name, const std::string& bytes) {
        const std::string file = folder_.filePath(QString::fromLatin1(name)).toStdString();
        std::ofstream(file, std::ios::binary) << bytes;
        return file;
    }
    // The registrations of `file` in the order of their IDs.
    static std::vector<TStored> Stored(const std::string& file) {
        TABSDatabase db;
        db.SetDatabaseName("RosterTestRead");
        db.SetDatabaseFileName(file);
        db.SetPassword("quorbel");
        db.SetReadOnly(true);
        TABSQuery q;
        q.SetDatabaseName("RosterTestRead");
        q.SetSQL({"SELECT ID, Name, Vorname, Jahrgang, AK, Disziplin1, Disziplin2, Disziplin3, Staffel, VereinID "
                  "FROM Namen ORDER BY ID"});
        q.Open();
        std::vector<TStored> rows;
        for (; !q.Eof(); q.Next()) {
            const auto text = [&q](const char* column) { return q.FieldByName(column).AsString(); };
            rows.push_back({text("ID"), text("Name"), text("Vorname"), text("Jahrgang"), text("AK"), text("Disziplin1"),
                            text("Disziplin2"), text("Disziplin3"), text("Staffel"), text("VereinID")});
        }
        q.Close();
        db.Close();
        return rows;
    }
    // A new registration as the import writes it: no disciplines, the school's row.
    static TStored Added(const std::string& id, const char* name, const char* vorname, const char* jahrgang,
                         const char* ak) {
        return {id, name, vorname, jahrgang, ak, "", "", "", "", "V00000001"};
    }
};

constexpr const char* kCaption = "Zeile\tÜbernehmen\tName\tVorname\tJahrgang\tGeschlecht\tKlasse\tAK\tHinweis";
const TStored kLenaBerg = {"N00000001", "Berg", "Lena", "2015", "W41", "SPR", "-", "-", "-", "V00000001"};

TEST_F(KovaMeldungenRoster, DryRunPrintsThePreviewAndLeavesTheFile) {
    const std::string target = MakeTarget();
    const QByteArray before = Hash(target);
    EXPECT_EQ(Run({"roster", RosterFixturePath("fehler.csv"), "--into", target, "--dry-run"}), 1) << err_.str();
    EXPECT_TRUE(err_.str().empty()) << err_.str();
    // The classes come from the database by the entry form's rule: a girl of 2015 or 2016 fits
    // W41 and W31 and gets W41, the lower upper age; a boy of 2013 gets M31; no class is "d".
    const std::vector<std::string> lines = OutLines();
    ASSERT_EQ(lines.size(), 14U);
    EXPECT_EQ(lines[0], kCaption);
    EXPECT_EQ(lines[1], "2\tnein\t\tOhne\t2015\tw\t\tW41\tName fehlt");
    EXPECT_EQ(lines[4], "5\tnein\tZu\tAlt\t1850\tm\t\t\tJahrgang 1850 liegt nicht zwischen 1926 und 2026");
    EXPECT_EQ(lines[5], "6\tnein\tŁukasz\tNowak\t2013\tm\t\tM31\tName enthält „Ł“, das die Datei nicht speichern kann");
    EXPECT_EQ(lines[6], "7\tja\tDivers\tDana\t2014\td\t\t\t");
    EXPECT_EQ(lines[9], "10\tnein\tBerg\tLena\t2015\tw\t\tW41\tbereits in der Datenbank: Lena Berg (2015)");
    EXPECT_EQ(lines[10], "11\tja\tDoppelt\tDora\t2016\tw\t\tW41\t");
    EXPECT_EQ(lines[11], "12\tnein\tdoppelt\tDORA\t2016\tw\t\tW41\tdoppelt in der Liste (Zeile 11)");
    EXPECT_EQ(lines[13], "Probelauf: 3 von 12 Zeilen würden übernommen.");
    EXPECT_EQ(Hash(target), before);
    EXPECT_EQ(Stored(target), std::vector<TStored>{kLenaBerg});
}

TEST_F(KovaMeldungenRoster, AddsOnlyTheRowsWithoutFaultsAndEndsWithOne) {
    const std::string target = MakeTarget();
    EXPECT_EQ(Run({"roster", RosterFixturePath("fehler.csv"), "--into", target}), 1) << err_.str();
    EXPECT_EQ(OutLines().back(), "3 von 12 Zeilen übernommen in: " + target);
    const std::vector<TStored> stored = Stored(target);
    ASSERT_EQ(stored.size(), 4U);
    EXPECT_EQ(stored[0], kLenaBerg);
    // New IDs follow one another in list order.
    EXPECT_EQ(stored[1], Added(stored[1].id, "Divers", "Dana", "2014", ""));
    EXPECT_EQ(stored[2], Added(stored[2].id, "Doppelt", "Dora", "2016", "W41"));
    EXPECT_EQ(stored[3], Added(stored[3].id, "Lang", "Zeile", "2015", "W41"));
    for (const TStored& s : stored) EXPECT_EQ(s.id.size(), 9U) << s;
}

TEST_F(KovaMeldungenRoster, CleanListsInEverySeparatorAndEncodingEndWithZero) {
    struct TCase {
        const char* file;
        std::vector<TStored> added;  // without IDs
    };
    const TCase cases[] = {
        {"semikolon_utf8_bom.csv",
         {Added("", "Berg", "Lena", "2015", "W41"), Added("", "Özdemir", "Jürgen", "2013", "M31")}},
        {"komma_zitiert.csv",
         {Added("", "Müller, genannt 'Mü'", "Anna", "2015", "W41"), Added("", "Kurz", "Jan 'Jo'", "2014", "M31")}},
        {"tab_windows1252.txt",
         {Added("", "Größer", "Mäx", "2013", "M31"), Added("", "Straßer", "Élodie", "2016", "W41")}},
        {"semikolon_utf8.csv", {Added("", "Ohne", "Bom", "2015", "W41")}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string target = folder_.filePath(QString::fromLatin1(c.file) + QStringLiteral(".abs")).toStdString();
        std::vector<std::string> statements = CompetitionStatements();
        statements.push_back(
            "INSERT INTO Klassen (Kuerzel, Klasse, SEX, AlterVon, AlterBis) VALUES(\"W31\", \"Mädchen 10-13\", \"W\", 10, 13)");
        MakeDatabase(target, statements);
        ASSERT_EQ(Run({"roster", RosterFixturePath(c.file), "--into", target}), 0) << err_.str() << out_.str();
        std::vector<TStored> stored = Stored(target);
        ASSERT_EQ(stored.size(), c.added.size());
        for (std::size_t i = 0; i < stored.size(); ++i) {
            EXPECT_EQ(stored[i].id.front(), 'N');
            stored[i].id.clear();
            EXPECT_EQ(stored[i], c.added[i]);
        }
    }
}

TEST_F(KovaMeldungenRoster, FiveHundredRowsGetDistinctIdsInListOrder) {
    const std::string target = MakeTarget();
    std::string list = "Nachname;Vorname;Geburtsdatum;Geschlecht;Klasse\r\n";
    for (int i = 0; i < 500; ++i) {
        list += "Schüler" + std::to_string(i) + ";Kind;15.06." + std::to_string(2013 + i % 4) + ";" +
                (i % 2 == 0 ? "m" : "w") + ";" + std::to_string(4 + i % 3) + "a\r\n";
    }
    ASSERT_EQ(Run({"roster", WriteList("gross.csv", list), "--into", target}), 0) << err_.str();
    EXPECT_EQ(OutLines().size(), 502U);
    const std::vector<TStored> stored = Stored(target);
    ASSERT_EQ(stored.size(), 501U);
    std::set<std::string> ids;
    for (std::size_t i = 1; i < stored.size(); ++i) {
        const int n = static_cast<int>(i) - 1;
        const int year = 2013 + n % 4;
        const bool boy = n % 2 == 0;
        // Boys of 2013/2014 are M31's; boys of 2015/2016 have no class; girls of 2015/2016 W41's
        // and girls of 2013/2014 only the wide W31's.
        const char* ak = boy ? (year <= 2014 ? "M31" : "") : (year <= 2014 ? "W31" : "W41");
        EXPECT_EQ(stored[i], Added(stored[i].id, ("Schüler" + std::to_string(n)).c_str(), "Kind",
                                   std::to_string(year).c_str(), ak));
        ids.insert(stored[i].id);
    }
    EXPECT_EQ(ids.size(), 500U);
}

TEST_F(KovaMeldungenRoster, AListWithoutNameOrYearColumnsIsRefused) {
    const std::string target = MakeTarget();
    const QByteArray before = Hash(target);
    EXPECT_EQ(Run({"roster", WriteList("ohne.csv", "Spalte1;Spalte2\nBerg;2015\n"), "--into", target}), 1);
    EXPECT_NE(err_.str().find("keine Spalte Name"), std::string::npos) << err_.str();
    EXPECT_TRUE(out_.str().empty());
    EXPECT_EQ(Hash(target), before);
}

TEST_F(KovaMeldungenRoster, WrongCallsAndUnreadableFilesEndWithTwo) {
    const std::string target = MakeTarget();
    const std::string list = RosterFixturePath("semikolon_utf8.csv");
    const std::vector<std::vector<std::string>> calls = {
        {"roster"},
        {"roster", list},
        {"roster", "--into", target},
        {"roster", list, "--into"},
        {"roster", list, "--into", target, "--dry-run", "mehr.csv"},
        {"roster", list, "--into", target, "--unbekannt"},
        {"roster", folder_.filePath(QStringLiteral("fehlt.csv")).toStdString(), "--into", target},
        {"roster", list, "--into", folder_.filePath(QStringLiteral("fehlt.abs")).toStdString()},
        {"roster", list, "--into", folder_.path().toStdString()},
    };
    for (const std::vector<std::string>& call : calls) {
        EXPECT_EQ(Run(call), 2) << ::testing::PrintToString(call);
        EXPECT_FALSE(err_.str().empty()) << ::testing::PrintToString(call);
    }
    EXPECT_EQ(Stored(target), std::vector<TStored>{kLenaBerg});
}

} // namespace
} // namespace kova::app::test

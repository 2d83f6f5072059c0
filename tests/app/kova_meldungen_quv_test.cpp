// The organiser's console program: "quv" writes the export lines of several files into one list,
// reading the files without changing them.
#include "console_fixture.h"
#include "quv_test_support.h"

#include "output/QUVCommand.h"

#include <gtest/gtest.h>

#include <QFileInfo>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace kova::app::test {
namespace {

class KovaMeldungenQuv : public ConsoleFixture {
protected:
    std::string Make(const char* name, const std::vector<std::string>& statements) {
        const std::string file = folder_.filePath(QString::fromLatin1(name)).toStdString();
        MakeDatabase(file, statements);
        return file;
    }
    static std::string Joined(const std::vector<std::string>& lines) {
        std::string bytes;
        for (const std::string& line : lines) bytes += line + "\r\n";
        return bytes;
    }
};

TEST_F(KovaMeldungenQuv, TwoFilesInTheGivenOrder) {
    const std::string first = Make("erste.abs", FullSchema());
    const std::string second = Make("zweite.abs", SchemaWithNamen({NamenRow("N00000001", "Öztürk", "Renée", "1998", "W31", "SPR"),
                                                                    NamenRow("N00000002", "Abel", "Jo", "2001", "M41")}));
    const std::string beforeFirst = FileBytes(first);
    const std::string beforeSecond = FileBytes(second);
    const std::string out = folder_.filePath("gesamt.txt").toStdString();

    ASSERT_EQ(Run({"quv", second, first, "-o", out}), 0) << err_.str();
    const std::string written = FileBytes(folder_.filePath("gesamt.QUV").toStdString());
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(out)));
    // What the export writer gives for each file, second file first as asked.
    EXPECT_EQ(written, Joined(WriterLines(second)) + Joined(WriterLines(first)));
    ASSERT_EQ(written.size(), 7U * 187U);
    EXPECT_EQ(written.substr(107, 15), "Abel, Jo       ");  // M41 before W31
    EXPECT_EQ(written.substr(187 + 107, 14), "\x99zt\x81rk, Ren\x82" "e ");
    EXPECT_EQ(written.substr(2 * 187 + 107, 11), "Zeller, Bea");
    EXPECT_NE(out_.str().find("7"), std::string::npos);
    // Read, not changed.
    EXPECT_EQ(FileBytes(first), beforeFirst);
    EXPECT_EQ(FileBytes(second), beforeSecond);

    ASSERT_EQ(Run({"quv", first, second, "-o", out}), 0) << err_.str();
    EXPECT_EQ(FileBytes(folder_.filePath("gesamt.QUV").toStdString()), Joined(WriterLines(first)) + Joined(WriterLines(second)));
}

TEST_F(KovaMeldungenQuv, WrongUseAndUnreadableFiles) {
    const std::string good = Make("gut.abs", FullSchema());
    const std::string notADatabase = folder_.filePath("kaputt.abs").toStdString();
    {
        std::ofstream file(notADatabase, std::ios::binary);
        file << std::string(4096, 'x');
    }
    const std::string out = folder_.filePath("liste.QUV").toStdString();
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        int status;
    };
    const std::vector<Case> cases = {
        {"nothing", {}, 2},
        {"unknown command", {"export", good, "-o", out}, 2},
        {"no output", {"quv", good}, 2},
        {"no files", {"quv", "-o", out}, 2},
        {"output without name", {"quv", good, "-o"}, 2},
        {"missing file", {"quv", good, folder_.filePath("fehlt.abs").toStdString(), "-o", out}, 1},
        {"not a database", {"quv", good, notADatabase, "-o", out}, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(c.arguments), c.status) << c.what;
        EXPECT_FALSE(err_.str().empty()) << c.what;
        EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(out))) << c.what;  // no half list
    }
}

TEST_F(KovaMeldungenQuv, TheListIsNeverOneOfTheFilesItIsMadeOf) {
    // A school's database that happens to carry the list's extension, and one reached by links.
    const std::string named = Make("meldung.QUV", FullSchema());
    const std::string other = Make("andere.abs", FullSchema());
    const std::filesystem::path folder = folder_.path().toStdString();
    std::filesystem::create_hard_link(other, folder / "kopie.QUV");
    std::filesystem::create_symlink(other, folder / "verweis.QUV");
    const std::string namedBefore = FileBytes(named);
    const std::string otherBefore = FileBytes(other);
    struct Case {
        std::vector<std::string> arguments;
        std::string list;  // the list the call would write
        std::string input;  // the file that is that list
    };
    const std::string relative = std::filesystem::relative(named).string();
    const std::vector<Case> cases = {
        {{"quv", named, "-o", (folder / "meldung").string()}, (folder / "meldung.QUV").string(), named},
        {{"quv", named, "-o", named}, named, named},
        {{"quv", other, named, "-o", relative}, relative, named},
        {{"quv", other, "-o", (folder / "kopie.txt").string()}, (folder / "kopie.QUV").string(), other},
        {{"quv", named, other, "-o", (folder / "verweis").string()}, (folder / "verweis.QUV").string(), other},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(c.arguments), 2) << c.list;
        EXPECT_EQ(err_.str(), "Die Ausgabedatei \"" + c.list + "\" ist zugleich die Eingabedatei \"" + c.input +
                                  "\"; sie wird nicht überschrieben.\n");
        EXPECT_TRUE(out_.str().empty()) << c.list;
        // Compared as a whole without printing the bytes of a database.
        EXPECT_TRUE(FileBytes(named) == namedBefore) << "changed: " << named;
        EXPECT_TRUE(FileBytes(other) == otherBefore) << "changed: " << other;
    }
}

TEST_F(KovaMeldungenQuv, AnOldListStaysWholeUntilTheNewOneIsComplete) {
    const std::string good = Make("gut.abs", FullSchema());
    const std::string list = folder_.filePath("liste.QUV").toStdString();
    {
        std::ofstream file(list, std::ios::binary);
        file << "alte Liste\r\n";
    }
    const auto entries = [this] {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder_.path().toStdString())) {
            names.insert(entry.path().filename().string());
        }
        return names;
    };
    const std::set<std::string> before = entries();

    // A file that cannot be read: nothing is written.
    EXPECT_EQ(Run({"quv", good, folder_.filePath("fehlt.abs").toStdString(), "-o", list}), 1);
    EXPECT_EQ(FileBytes(list), "alte Liste\r\n");
    // A list that cannot be replaced (a folder holds its name): the half-made file goes again.
    const std::string blocked = folder_.filePath("besetzt.QUV").toStdString();
    std::filesystem::create_directory(blocked);
    std::ofstream(blocked + "/inhalt") << "x";
    EXPECT_EQ(Run({"quv", good, "-o", blocked}), 1);
    EXPECT_NE(err_.str().find("kann nicht geschrieben werden"), std::string::npos) << err_.str();
    std::set<std::string> withBlocked = before;
    withBlocked.insert("besetzt.QUV");
    EXPECT_EQ(entries(), withBlocked);
    std::filesystem::remove_all(blocked);

    // Done: the new list replaces the old, and nothing else is left in the folder.
    ASSERT_EQ(Run({"quv", good, "-o", list}), 0) << err_.str();
    EXPECT_EQ(FileBytes(list), Joined(WriterLines(good)));
    EXPECT_EQ(entries(), before);
}

TEST_F(KovaMeldungenQuv, FilesThatAreNoRegistrationDatabaseAreNamedForWhatTheyAre) {
    const std::string good = Make("gut.abs", FullSchema());
    const std::string folder = folder_.filePath("Ordner.abs").toStdString();
    std::filesystem::create_directory(folder);
    const std::string empty = folder_.filePath("leer.abs").toStdString();
    std::ofstream(empty).close();
    const std::string foreign = Make("fremd.abs", {"CREATE TABLE Kunden (ID Integer, Name Char(20))"});
    // Both tables, but Namen of another layout.
    const std::string otherLayout = Make("anders.abs", {"CREATE TABLE Namen (ID Char(9), Name Char(20))",
                                                        "CREATE TABLE Verein (ID Char(9), Schule Char(40))"});
    const std::string list = folder_.filePath("liste.QUV").toStdString();
    const std::pair<std::string, std::string> cases[] = {
        {folder, "\"" + folder + "\" ist ein Ordner, keine Meldungsdatenbank.\n"},
        {empty, "\"" + empty + "\" ist leer, keine Meldungsdatenbank.\n"},
        {foreign, "\"" + foreign + "\" ist keine Meldungsdatenbank (die Tabelle \"Namen\" fehlt).\n"},
        {otherLayout,
         "\"" + otherLayout + "\" ist keine Meldungsdatenbank (der Tabelle \"Namen\" fehlt die Spalte \"Vorname\").\n"},
    };
    for (const auto& [file, message] : cases) {
        EXPECT_EQ(Run({"quv", good, file, "-o", list}), 1) << file;
        EXPECT_EQ(err_.str(), message);
        EXPECT_FALSE(std::filesystem::exists(list)) << file;
        EXPECT_EQ(Run({"check", file}), 2) << file;
        EXPECT_EQ(err_.str(), message);
        EXPECT_TRUE(out_.str().empty()) << file;
    }
}

TEST_F(KovaMeldungenQuv, AnEmptyDatabaseGivesAnEmptyList) {
    const std::string empty = Make("leer.abs", SchemaWithNamen({}));
    const std::string out = folder_.filePath("leer").toStdString();
    ASSERT_EQ(Run({"quv", "-o", out, empty}), 0) << err_.str();
    const QFileInfo written(folder_.filePath("leer.QUV"));
    ASSERT_TRUE(written.exists());
    EXPECT_EQ(written.size(), 0);
}

} // namespace
} // namespace kova::app::test

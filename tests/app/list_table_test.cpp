// The registration list for spreadsheet programs and as a PDF: the table with names in place of
// codes, CSV and XLSX files read back field by field, and the list window's commands.
#include "app_fixture.h"
#include "quv_test_support.h"

#include "model/DModule.h"
#include "output/ListExport.h"
#include "output/ListTable.h"
#include "output/QReports.h"

#include <csv.h>

#include <QDir>
#include <QProcess>
#include <QTimer>
#include <QXmlStreamReader>

#include <map>

namespace kova::app::test {
namespace {

using TRows = std::vector<std::vector<std::string>>;

// The fields of a CSV text with ";" between them, as a spreadsheet program reads it.
TRows ParseCsv(const std::string& text) {
    struct Reader {
        TRows rows{{}};
    } reader;
    csv_parser parser;
    EXPECT_EQ(csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI), 0);
    csv_set_delim(&parser, ';');
    auto field = [](void* bytes, std::size_t size, void* data) {
        static_cast<Reader*>(data)->rows.back().emplace_back(static_cast<const char*>(bytes), size);
    };
    auto row = [](int, void* data) { static_cast<Reader*>(data)->rows.emplace_back(); };
    EXPECT_EQ(csv_parse(&parser, text.data(), text.size(), field, row, &reader), text.size());
    EXPECT_EQ(csv_fini(&parser, field, row, &reader), 0);
    csv_free(&parser);
    reader.rows.pop_back();  // the row the last line end began
    return reader.rows;
}

// One member of an XLSX file (a zip archive), unpacked by the system's unzip.
QByteArray ZipMember(const QString& archive, const QString& member) {
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), archive, member});
    EXPECT_TRUE(unzip.waitForFinished(30000));
    EXPECT_EQ(unzip.exitCode(), 0) << member.toStdString();
    return unzip.readAllStandardOutput();
}

// The texts of the first sheet of a workbook, row by row, through its shared strings.
TRows ReadSheet(const QString& workbook) {
    std::vector<std::string> shared;
    QXmlStreamReader strings(ZipMember(workbook, QStringLiteral("xl/sharedStrings.xml")));
    while (!strings.atEnd()) {
        strings.readNext();
        if (strings.isStartElement() && strings.name() == QStringLiteral("t"))
            shared.push_back(strings.readElementText().toStdString());
    }
    TRows rows;
    QXmlStreamReader sheet(ZipMember(workbook, QStringLiteral("xl/worksheets/sheet1.xml")));
    while (!sheet.atEnd()) {
        sheet.readNext();
        if (!sheet.isStartElement()) continue;
        if (sheet.name() == QStringLiteral("row")) {
            rows.emplace_back();
        } else if (sheet.name() == QStringLiteral("c")) {
            const QString ref = sheet.attributes().value(QStringLiteral("r")).toString();
            const bool sharedString = sheet.attributes().value(QStringLiteral("t")) == QStringLiteral("s");
            const std::size_t column = static_cast<std::size_t>(ref.at(0).unicode() - 'A');
            while (sheet.readNextStartElement()) {
                if (sheet.name() != QStringLiteral("v")) {
                    sheet.skipCurrentElement();
                    continue;
                }
                const QString value = sheet.readElementText();
                auto& row = rows.back();
                row.resize(std::max(row.size(), column + 1));
                row[column] = sharedString ? shared.at(value.toULong()) : value.toStdString();
            }
        }
    }
    return rows;
}

// Rows with every field filled, for comparing with a sheet that leaves empty cells out.
TRows Padded(TRows rows, std::size_t width) {
    for (auto& row : rows) row.resize(width);
    return rows;
}

const std::vector<std::string> kHeader = {"Name",        "Vorname",     "Jahrgang", "Klasse", "Disziplin 1",
                                          "Disziplin 2", "Disziplin 3", "Staffel",  "Schule"};

// The sample school's four registrations, as the list window sorts them at first.
const TRows kSampleRows = {
    {"Albers", "Tom", "1999", "Jungen 12/13", "Weitsprung", "Ballwurf", "Sprint 50 m", "", "Grundschule Talheim"},
    {"Maier", "Anna", "2000", "Mädchen 10/11", "Ballwurf", "", "Weitsprung", "Staffel 4x50 m", "Grundschule Talheim"},
    {"Maier", "Eva", "2001", "Mädchen 10/11", "Sprint 50 m", "Weitsprung", "", "", "Grundschule Talheim"},
    {"Zeller", "Bea", "2000", "", "", "", "", "", "Grundschule Talheim"},
};

class ListTable : public AppFixture {
protected:
    void SetUp() override {
        Start({});
        if (FormMain->StartTimer() != nullptr) FormMain->StartTimer()->stop();
    }
    // A new database file for each use: the list may still hold the one before open.
    void Use(const std::vector<std::string>& statements) {
        file_ = folder_.filePath(QStringLiteral("meldung%1.abs").arg(++uses_)).toStdString();
        MakeDatabase(file_, statements);
        DM->ABSDB().SetDatabaseFileName(file_);
    }
    QStringList FilesInFolder() const {
        return QDir(folder_.path()).entryList({"*.csv", "*.CSV", "*.xlsx", "*.pdf", "*.tmp"}, QDir::Files | QDir::Hidden,
                                              QDir::Name);
    }
    std::string file_;
    int uses_ = 0;
};

TEST_F(ListTable, NamesTakeThePlaceOfCodesInTheListsOrder) {
    Use(FullSchema());
    const TListTable table = ReadListTable(DM->ABSQH1(), "Name, Vorname");
    EXPECT_EQ(table.Header, kHeader);
    EXPECT_EQ(table.Rows, kSampleRows);
    // Another order, and a code whose name is missing stays a code.
    Use(SchemaWithNamen({NamenRow("N00000001", "Kurz", "Ida", "2002", "X99", "ZZZ", "BAL")}));
    const TListTable unknown = ReadListTable(DM->ABSQH1(), "Jahrgang, Name, Vorname");
    ASSERT_EQ(unknown.Rows.size(), 1U);
    EXPECT_EQ(unknown.Rows[0][3], "X99");
    EXPECT_EQ(unknown.Rows[0][4], "ZZZ");
    EXPECT_EQ(unknown.Rows[0][5], "Ballwurf");
}

TEST_F(ListTable, CsvReadsBackFieldForFieldWhateverTheTextsHold) {
    TListTable table{kHeader, kSampleRows};
    // Texts that would break a line or a field if they were not quoted.
    table.Rows.push_back({"Groß; Klein", "\"Ali\"", "2001", "Zeile\r\nzwei", "", "", "", "", "ÄÖÜ äöü ß €"});
    const std::string path = folder_.filePath("liste.csv").toStdString();
    WriteListCsv(table, path);
    const std::string bytes = FileBytes(path);
    ASSERT_TRUE(bytes.starts_with("\xEF\xBB\xBF")) << "a spreadsheet program reads UTF-8 only with its mark";
    TRows expected = {kHeader};
    expected.insert(expected.end(), table.Rows.begin(), table.Rows.end());
    EXPECT_EQ(ParseCsv(bytes.substr(3)), expected);
    EXPECT_EQ(FilesInFolder(), QStringList{"liste.csv"});
}

TEST_F(ListTable, XlsxSheetHoldsTheHeaderAndEveryRow) {
    TListTable table{kHeader, kSampleRows};
    table.Rows.push_back({"Groß; Klein", "\"Ali\"", "2001", "", "", "", "", "", "ÄÖÜ äöü ß €"});
    const QString path = folder_.filePath("liste.xlsx");
    WriteListXlsx(table, path.toStdString());
    TRows expected = {kHeader};
    expected.insert(expected.end(), table.Rows.begin(), table.Rows.end());
    EXPECT_EQ(Padded(ReadSheet(path), kHeader.size()), expected);
    EXPECT_EQ(FilesInFolder(), QStringList{"liste.xlsx"});
}

TEST_F(ListTable, AFileThatCannotBeWrittenLeavesTheOldOneAndNoTemporary) {
    const TListTable table{kHeader, kSampleRows};
    for (const char* name : {"fehlt/liste.csv", "fehlt/liste.xlsx"}) {
        const std::string path = folder_.filePath(name).toStdString();
        EXPECT_THROW(WriteListTable(table, path), EListExportError) << name;
    }
    // The target is a folder: the writing fails after the temporary file was made.
    ASSERT_TRUE(QDir(folder_.path()).mkdir("ordner.csv"));
    EXPECT_THROW(WriteListTable(table, folder_.filePath("ordner.csv").toStdString()), EListExportError);
    EXPECT_TRUE(QFileInfo(folder_.filePath("ordner.csv")).isDir());
    EXPECT_TRUE(FilesInFolder().isEmpty()) << FilesInFolder().join(' ').toStdString();
}

// ---- The list window's commands -------------------------------------------------------------------

TEST_F(ListTable, ExportCommandWritesTheFormatOfTheChosenSuffix) {
    Use(FullSchema());
    const struct {
        const char* answer;
        const char* saved;
    } cases[] = {{"liste.xlsx", "liste.xlsx"}, {"liste.CSV", "liste.CSV"}, {"ohne", "ohne.csv"}};
    for (const auto& c : cases) {
        messages_.clear();
        dialogAnswer_ = folder_.filePath(c.answer);
        ExportListTable(*DM, "Name, Vorname");
        const QString saved = folder_.filePath(c.saved);
        const TRows expected = [&] {
            TRows rows = {kHeader};
            rows.insert(rows.end(), kSampleRows.begin(), kSampleRows.end());
            return rows;
        }();
        if (saved.endsWith(".xlsx")) {
            EXPECT_EQ(Padded(ReadSheet(saved), kHeader.size()), expected) << c.answer;
        } else {
            EXPECT_EQ(ParseCsv(FileBytes(saved.toStdString()).substr(3)), expected) << c.answer;
        }
        ASSERT_EQ(messages_.size(), 1U) << c.answer;
        EXPECT_EQ(messages_[0].text, QStringLiteral("Liste gespeichert auf:\r") + saved);
    }
    EXPECT_EQ(DM->Save().Title(), QStringLiteral("Meldungen als Tabelle speichern"));
    EXPECT_EQ(DM->Save().Filter(), QStringLiteral("CSV-Datei (*.csv)|*.csv|Excel-Arbeitsmappe (*.xlsx)|*.xlsx"));
    // Cancel writes nothing and says nothing.
    messages_.clear();
    dialogAnswer_.reset();
    const QStringList before = FilesInFolder();
    ExportListTable(*DM, "Name, Vorname");
    EXPECT_EQ(FilesInFolder(), before);
    EXPECT_TRUE(messages_.empty());
}

TEST_F(ListTable, PdfHoldsThePrintedPagesOrSaysThereAreNone) {
    Use(FullSchema());
    dialogAnswer_ = folder_.filePath("liste");
    SaveListAsPdf(*DM, *FormQReport);
    const QString saved = folder_.filePath("liste.pdf");
    EXPECT_TRUE(FileBytes(saved.toStdString()).starts_with("%PDF-"));
    ASSERT_EQ(messages_.size(), 1U);
    EXPECT_EQ(messages_[0].text, QStringLiteral("PDF gespeichert auf:\r") + saved);

    Use(SchemaWithNamen({}));
    messages_.clear();
    dialogAnswer_ = folder_.filePath("leer.pdf");
    SaveListAsPdf(*DM, *FormQReport);
    EXPECT_FALSE(QFileInfo::exists(folder_.filePath("leer.pdf")));
    ASSERT_EQ(messages_.size(), 1U);
    EXPECT_EQ(messages_[0].text, QStringLiteral("Es sind keine Meldungen vorhanden."));
}

} // namespace
} // namespace kova::app::test

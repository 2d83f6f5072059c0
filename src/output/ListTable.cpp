#include "output/ListTable.h"

#include "engine/api/ABSMain.h"
#include "model/RegistrationListStatement.h"

#include <csv.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

namespace kova::app {
namespace {

using TNames = std::map<std::string, std::string>;

TNames ReadNames(TABSQuery& query, const char* statement) {
    TNames names;
    query.Close();
    query.SetSQLText(statement);
    query.Open();
    for (query.First(); !query.Eof(); query.Next()) names[query.Field(0).AsString()] = query.Field(1).AsString();
    query.Close();
    return names;
}

std::string NameOf(const TNames& names, const std::string& code) {
    const auto found = names.find(code);
    return found == names.end() || found->second.empty() ? code : found->second;
}

// The temporary file a write goes to before it takes the target's place.
std::string TemporaryBeside(const std::string& path) { return path + ".tmp"; }

void ReplaceWith(const std::string& temporary, const std::string& path) {
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    if (error) {
        std::filesystem::remove(temporary, error);
        throw EListExportError("Die Datei \"" + path + "\" konnte nicht geschrieben werden.");
    }
}

std::string CsvField(const std::string& text) {
    // Every field quoted: a name with ";" or a line break stays one field.
    std::string quoted(text.size() * 2 + 2, '\0');
    quoted.resize(csv_write(quoted.data(), quoted.size(), text.data(), text.size()));
    return quoted;
}

void AppendCsvLine(std::string& out, const std::vector<std::string>& fields) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) out += ';';
        out += CsvField(fields[i]);
    }
    out += "\r\n";
}

bool EndsWithXlsx(const std::string& path) {
    if (path.size() < 5) return false;
    std::string suffix = path.substr(path.size() - 5);
    for (char& c : suffix) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return suffix == ".xlsx";
}

} // namespace

TListTable ReadListTable(TABSQuery& query, std::string_view sortClause) {
    const TNames classes = ReadNames(query, "SELECT Kuerzel, Klasse FROM Klassen");
    const TNames disciplines = ReadNames(query, "SELECT Kuerzel, Disziplin FROM Disziplinen");
    TListTable table;
    table.Header = {"Name", "Vorname", "Jahrgang", "Klasse", "Disziplin 1", "Disziplin 2", "Disziplin 3", "Staffel",
                    "Schule"};
    query.Close();
    query.SetSQLText(RegistrationListStatement(sortClause));
    query.Open();
    for (query.First(); !query.Eof(); query.Next()) {
        auto text = [&](const char* field) { return query.FieldByName(field).AsString(); };
        table.Rows.push_back({text("Name"), text("Vorname"), text("Jahrgang"), NameOf(classes, text("AK")),
                              NameOf(disciplines, text("Disziplin1")), NameOf(disciplines, text("Disziplin2")),
                              NameOf(disciplines, text("Disziplin3")), NameOf(disciplines, text("Staffel")),
                              text("Schule")});
    }
    query.Close();
    return table;
}

void WriteListCsv(const TListTable& table, const std::string& path) {
    std::string text = "\xEF\xBB\xBF";
    AppendCsvLine(text, table.Header);
    for (const auto& row : table.Rows) AppendCsvLine(text, row);
    const std::string temporary = TemporaryBeside(path);
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.close();
        if (!out) {
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            throw EListExportError("Die Datei \"" + path + "\" konnte nicht geschrieben werden.");
        }
    }
    ReplaceWith(temporary, path);
}

void WriteListXlsx(const TListTable& table, const std::string& path) {
    const std::string temporary = TemporaryBeside(path);
    lxw_workbook* workbook = workbook_new(temporary.c_str());
    if (workbook == nullptr) throw EListExportError("Die Datei \"" + path + "\" konnte nicht geschrieben werden.");
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, "Meldungen");
    lxw_format* bold = workbook_add_format(workbook);
    format_set_bold(bold);
    std::vector<std::size_t> widths(table.Header.size(), 8);
    auto put = [&](lxw_row_t row, const std::vector<std::string>& texts, lxw_format* format) {
        for (std::size_t col = 0; col < texts.size(); ++col) {
            worksheet_write_string(sheet, row, static_cast<lxw_col_t>(col), texts[col].c_str(), format);
            if (col < widths.size()) widths[col] = std::max(widths[col], texts[col].size());
        }
    };
    put(0, table.Header, bold);
    for (std::size_t i = 0; i < table.Rows.size(); ++i) put(static_cast<lxw_row_t>(i + 1), table.Rows[i], nullptr);
    for (std::size_t col = 0; col < widths.size(); ++col)
        worksheet_set_column(sheet, static_cast<lxw_col_t>(col), static_cast<lxw_col_t>(col),
                             static_cast<double>(std::min<std::size_t>(widths[col], 60)) + 2, nullptr);
    worksheet_freeze_panes(sheet, 1, 0);
    if (workbook_close(workbook) != LXW_NO_ERROR) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        throw EListExportError("Die Datei \"" + path + "\" konnte nicht geschrieben werden.");
    }
    ReplaceWith(temporary, path);
}

void WriteListTable(const TListTable& table, const std::string& path) {
    if (EndsWithXlsx(path)) {
        WriteListXlsx(table, path);
    } else {
        WriteListCsv(table, path);
    }
}

} // namespace kova::app

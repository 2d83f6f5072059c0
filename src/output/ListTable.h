// The registration list as a table for spreadsheet programs: one row per registration as the list
// window shows it, with the names of classes and disciplines in place of their codes, written as
// CSV (UTF-8 with a byte order mark, ";" between fields, as spreadsheet programs in German
// settings open it with a double click) or as an XLSX workbook.
//
// Writing goes to a temporary file beside the target that replaces the target only when it is
// complete, so a failed export never leaves half a file in place of an earlier one.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kova {
class TABSQuery;
}

namespace kova::app {

struct TListTable {
    std::vector<std::string> Header;              // UTF-8
    std::vector<std::vector<std::string>> Rows;   // UTF-8, as many texts as the header
};

// A file could not be written; the text says so in German.
class EListExportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads the list of the working database on `query` in the order of `sortClause` (as the list
// window sorts it). A code without a name in its table stays as it is. Engine errors pass.
[[nodiscard]] TListTable ReadListTable(TABSQuery& query, std::string_view sortClause);

void WriteListCsv(const TListTable& table, const std::string& path);
void WriteListXlsx(const TListTable& table, const std::string& path);

// Writes CSV or XLSX after the file's suffix (".xlsx", any case: a workbook; otherwise CSV).
void WriteListTable(const TListTable& table, const std::string& path);

} // namespace kova::app

// The list window's commands that hand the registration list to other programs: a table for
// spreadsheet programs (CSV or XLSX) and the printed list as a PDF file, each after asking for
// the file through the data module's save dialog and ending with where the file went.
#pragma once

#include <string_view>

namespace kova::app {

class TDM;
class TFormQReport;

inline constexpr const char* kListTableSaveTitle = "Meldungen als Tabelle speichern";
inline constexpr const char* kListTableSaveFilter =
    "CSV-Datei (*.csv)|*.csv|Excel-Arbeitsmappe (*.xlsx)|*.xlsx";
inline constexpr const char* kListPdfSaveTitle = "Meldungen als PDF speichern";
inline constexpr const char* kListPdfSaveFilter = "PDF-Dokument (*.pdf)|*.pdf";

// "Exportieren" → "als Tabelle (CSV/Excel) ...": the list in the order the window shows it.
void ExportListTable(TDM& dm, std::string_view sortClause);
// "Drucken" → "als PDF speichern ...": the pages the print preview shows, into a PDF file.
void SaveListAsPdf(TDM& dm, TFormQReport& report);

} // namespace kova::app

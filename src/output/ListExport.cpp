#include "output/ListExport.h"

#include "app/MessageDlg.h"
#include "model/DModule.h"
#include "output/ListTable.h"
#include "output/QReports.h"

#include <QFileInfo>

namespace kova::app {
namespace {

// Asks for the target file; empty when the user cancelled.
QString AskForFile(TDM& dm, const char* title, const char* filter, const char* defaultSuffix) {
    TFileDialog& dialog = dm.Save();
    dialog.SetTitle(QString::fromUtf8(title));
    dialog.SetFilter(QString::fromUtf8(filter));
    dialog.SetDefaultExt(QString::fromLatin1(defaultSuffix));
    if (!dialog.Execute()) return {};
    QString fileName = dialog.FileName();
    // A name typed without a suffix gets the default one, whichever dialog answered.
    if (QFileInfo(fileName).suffix().isEmpty()) fileName += QLatin1Char('.') + QString::fromLatin1(defaultSuffix);
    return fileName;
}

void TellWhere(const QString& what, const QString& fileName) {
    (void)MessageDlg(what + QStringLiteral(" gespeichert auf:\r") + QFileInfo(fileName).absoluteFilePath(),
                     TMsgDlgType::Information, mbOK);
}

} // namespace

void ExportListTable(TDM& dm, std::string_view sortClause) {
    const QString fileName = AskForFile(dm, kListTableSaveTitle, kListTableSaveFilter, "csv");
    if (fileName.isEmpty()) return;
    const TListTable table = ReadListTable(dm.ABSQH1(), sortClause);
    try {
        WriteListTable(table, fileName.toStdString());
    } catch (const EListExportError& error) {
        (void)MessageDlg(QString::fromStdString(error.what()), TMsgDlgType::Error, mbOK);
        return;
    }
    TellWhere(QStringLiteral("Liste"), fileName);
}

void SaveListAsPdf(TDM& dm, TFormQReport& report) {
    const QString fileName = AskForFile(dm, kListPdfSaveTitle, kListPdfSaveFilter, "pdf");
    if (fileName.isEmpty()) return;
    if (!report.SaveAsPdf(fileName)) {
        (void)MessageDlg(QStringLiteral("Es sind keine Meldungen vorhanden."), TMsgDlgType::Information, mbOK);
        return;
    }
    TellWhere(QStringLiteral("PDF"), fileName);
}

} // namespace kova::app

// The preview window of the roster import "Schülerliste übernehmen": every row of a pupil list
// with a check box, the proposed age class and its faults in words, above a mapping of the
// registration's fields to the list's columns that the user can correct. The window only shows
// what RosterList judges; the list window's command (RunRosterImport) reads the file before and
// writes the checked rows after.
#pragma once

#include "import/RosterList.h"

#include <QDialog>
#include <QString>

#include <array>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QTreeWidget;

namespace kova::app {

class TFormDatabase;

class TFormRoster final : public QDialog {
public:
    enum TColumn : int { colZeile = 0, colName, colVorname, colJahrgang, colGeschlecht, colKlasse, colAK, colHinweis,
                         kColumnCount };

    static constexpr int kMinWidth = 640;
    static constexpr int kMinHeight = 360;

    // `context` is asked again whenever the mapping changes.
    TFormRoster(TRosterTable table, TRosterContext context, const QString& fileName, QWidget* parent = nullptr);

    [[nodiscard]] QTreeWidget& LVRoster() const noexcept { return *lvRoster_; }
    [[nodiscard]] QComboBox& CBMapping(TRosterField field) const noexcept {
        return *mapping_[static_cast<std::size_t>(field)];
    }
    [[nodiscard]] QPushButton& BBOk() const noexcept { return *bbOk_; }
    [[nodiscard]] QPushButton& BBAbort() const noexcept { return *bbAbort_; }
    [[nodiscard]] QLabel& LbSummary() const noexcept { return *lbSummary_; }

    // The judged rows with the check boxes as the user left them.
    [[nodiscard]] std::vector<TRosterEntry> Entries() const;

private:
    // Judges the rows again with the mapping the lists show and fills the table.
    void Rejudge();
    void UpdateSummary();
    // Widens the window so every column, the faults too, can be read (within the screen).
    void FitColumns();

    TRosterTable table_;
    TRosterContext context_;
    std::vector<TRosterEntry> entries_;
    std::array<QComboBox*, kRosterFieldCount> mapping_{};
    QTreeWidget* lvRoster_ = nullptr;
    QLabel* lbSummary_ = nullptr;
    QPushButton* bbOk_ = nullptr;
    QPushButton* bbAbort_ = nullptr;
};

// "Datei" → "Meldung importieren" → "Schülerliste (CSV) ...": asks for the list, shows the
// preview and adds every checked row through the data module, one INSERT each, as a registration
// without disciplines; the list then shows the last one added.
void RunRosterImport(TFormDatabase& list);

} // namespace kova::app

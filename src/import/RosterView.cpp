#include "import/RosterView.h"

#include "app/MessageDlg.h"
#include "import/RosterImport.h"
#include "model/DModule.h"
#include "registrations/DBView.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QColor>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace kova::app {
namespace {

[[nodiscard]] QString FromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

constexpr const char* kCaptions[TFormRoster::kColumnCount] = {"Zeile",  "Name",   "Vorname", "Jahrgang",
                                                              "Geschl.", "Klasse", "AK",      "Hinweis"};

[[nodiscard]] QString FormatText(const TRosterTable& table) {
    const QString separator = table.separator == '\t' ? QStringLiteral("Tabulator")
                                                      : QStringLiteral("„%1“").arg(QLatin1Char(table.separator));
    const QString encoding = table.encoding == TRosterEncoding::Windows1252 ? QStringLiteral("Windows-1252")
                             : table.bom                                   ? QStringLiteral("UTF-8 mit BOM")
                                                                           : QStringLiteral("UTF-8");
    return QStringLiteral("Trennzeichen %1, Zeichensatz %2, %3 Zeilen").arg(separator, encoding).arg(table.rows.size());
}

} // namespace

TFormRoster::TFormRoster(TRosterTable table, TRosterContext context, const QString& fileName, QWidget* parent)
    : QDialog(parent), table_(std::move(table)), context_(std::move(context)) {
    setObjectName(QStringLiteral("FormRoster"));
    setWindowTitle(QStringLiteral("Schülerliste übernehmen"));
    setMinimumSize(kMinWidth, kMinHeight);
    setSizeGripEnabled(true);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    auto* layout = new QVBoxLayout(this);
    auto* file = new QLabel(QStringLiteral("<b>%1</b> – %2").arg(QFileInfo(fileName).fileName().toHtmlEscaped(),
                                                                   FormatText(table_)),
                            this);
    file->setObjectName(QStringLiteral("LbFile"));
    layout->addWidget(file);

    // Which column of the list holds which field; the guess from the header row can be corrected.
    auto* grid = new QGridLayout;
    const TRosterMapping guessed = GuessMapping(table_.header);
    for (int i = 0; i < kRosterFieldCount; ++i) {
        const auto field = static_cast<TRosterField>(i);
        auto* label = new QLabel(FromUtf8(std::string(RosterFieldCaption(field))) + QLatin1Char(':'), this);
        auto* box = new QComboBox(this);
        box->setObjectName(QStringLiteral("CBMap") + FromUtf8(std::string(RosterFieldCaption(field))));
        box->addItem(QStringLiteral("(keine Spalte)"));
        for (const std::string& caption : table_.header) box->addItem(FromUtf8(caption));
        label->setBuddy(box);
        box->setCurrentIndex(guessed[field] + 1);
        mapping_[static_cast<std::size_t>(i)] = box;
        grid->addWidget(label, i / 3, (i % 3) * 2);
        grid->addWidget(box, i / 3, (i % 3) * 2 + 1);
        connect(box, &QComboBox::currentIndexChanged, this, [this] { RunGuarded([this] { Rejudge(); }); });
    }
    layout->addLayout(grid);

    lvRoster_ = new QTreeWidget(this);
    lvRoster_->setObjectName(QStringLiteral("LVRoster"));
    lvRoster_->setColumnCount(kColumnCount);
    QStringList titles;
    for (const char* caption : kCaptions) titles << QString::fromUtf8(caption);
    lvRoster_->setHeaderLabels(titles);
    lvRoster_->setRootIsDecorated(false);
    lvRoster_->setUniformRowHeights(true);
    lvRoster_->setAllColumnsShowFocus(true);
    lvRoster_->setSelectionMode(QAbstractItemView::SingleSelection);
    lvRoster_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvRoster_->header()->setStretchLastSection(true);
    connect(lvRoster_, &QTreeWidget::itemChanged, this, [this] { UpdateSummary(); });
    layout->addWidget(lvRoster_, 1);

    auto* bottom = new QHBoxLayout;
    lbSummary_ = new QLabel(this);
    lbSummary_->setObjectName(QStringLiteral("LbSummary"));
    bottom->addWidget(lbSummary_, 1);
    auto* buttons = new QDialogButtonBox(this);
    bbOk_ = buttons->addButton(QStringLiteral("Übernehmen"), QDialogButtonBox::AcceptRole);
    bbOk_->setObjectName(QStringLiteral("BBOk"));
    bbAbort_ = buttons->addButton(QStringLiteral("Abbrechen"), QDialogButtonBox::RejectRole);
    bbAbort_->setObjectName(QStringLiteral("BBAbort"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    bottom->addWidget(buttons);
    layout->addLayout(bottom);

    Rejudge();
    FitColumns();
}

void TFormRoster::Rejudge() {
    TRosterMapping mapping;
    for (std::size_t i = 0; i < mapping_.size(); ++i) {
        // Item 0 of each list is "(keine Spalte)", item k the list's column k - 1.
        mapping.columns[i] = mapping_[i]->currentIndex() - 1;
    }
    entries_ = JudgeRoster(table_, mapping, context_);

    const QSignalBlocker block(lvRoster_);
    lvRoster_->clear();
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(entries_.size()));
    for (const TRosterEntry& e : entries_) {
        auto* item = new QTreeWidgetItem;
        item->setText(colZeile, QString::number(e.line));
        item->setText(colName, FromUtf8(e.name));
        item->setText(colVorname, FromUtf8(e.vorname));
        item->setText(colJahrgang, FromUtf8(e.jahrgang));
        item->setText(colGeschlecht, FromUtf8(e.geschlecht));
        item->setText(colKlasse, FromUtf8(e.klasse));
        item->setText(colAK, FromUtf8(e.classCode));
        item->setText(colHinweis, FromUtf8(e.FaultText()));
        item->setToolTip(colHinweis, item->text(colHinweis));
        item->setCheckState(colZeile, e.checked ? Qt::Checked : Qt::Unchecked);
        // A row that cannot be stored cannot be checked; a double can, as in the take-over.
        if (e.blocked) item->setFlags(item->flags() & ~Qt::ItemIsUserCheckable);
        if (!e.faults.empty()) item->setForeground(colHinweis, QColor(0xB0, 0x00, 0x00));
        items.push_back(item);
    }
    lvRoster_->addTopLevelItems(items);
    UpdateSummary();
}

void TFormRoster::UpdateSummary() {
    int checked = 0;
    int faulty = 0;
    for (int i = 0; i < lvRoster_->topLevelItemCount(); ++i) {
        if (lvRoster_->topLevelItem(i)->checkState(colZeile) == Qt::Checked) ++checked;
    }
    for (const TRosterEntry& e : entries_) faulty += e.faults.empty() ? 0 : 1;
    lbSummary_->setText(QStringLiteral("%1 von %2 Zeilen ausgewählt, %3 mit Hinweis")
                            .arg(checked)
                            .arg(lvRoster_->topLevelItemCount())
                            .arg(faulty));
    bbOk_->setEnabled(checked > 0);
}

void TFormRoster::FitColumns() {
    int total = 0;
    for (int i = 0; i < kColumnCount; ++i) {
        lvRoster_->resizeColumnToContents(i);
        total += lvRoster_->columnWidth(i);
    }
    // Room for the frame, the scroll bar and the dialog's margins.
    const int wanted = total + lvRoster_->verticalScrollBar()->sizeHint().width() + 2 * lvRoster_->frameWidth() +
                       layout()->contentsMargins().left() + layout()->contentsMargins().right() + 8;
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int available = screen != nullptr ? screen->availableGeometry().width() - 40 : wanted;
    resize(std::clamp(wanted, kMinWidth, std::max(kMinWidth, available)), std::max(kMinHeight, 480));
}

std::vector<TRosterEntry> TFormRoster::Entries() const {
    std::vector<TRosterEntry> entries = entries_;
    for (std::size_t i = 0; i < entries.size() && static_cast<int>(i) < lvRoster_->topLevelItemCount(); ++i) {
        entries[i].checked = lvRoster_->topLevelItem(static_cast<int>(i))->checkState(colZeile) == Qt::Checked;
    }
    return entries;
}

void RunRosterImport(TFormDatabase& list) {
    TFileDialog& dialog = DM->Open();
    dialog.SetTitle(QStringLiteral("Schülerliste (CSV) einlesen ..."));
    dialog.SetFilter(QStringLiteral("Schülerlisten (*.csv;*.txt)|*.csv;*.txt|Alle Dateien (*.*)|*.*"));
    if (!dialog.Execute()) return;
    const QString fileName = dialog.FileName();
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        MessageDlg(QStringLiteral("Die Datei \"%1\" kann nicht gelesen werden.").arg(fileName), TMsgDlgType::Error, mbOK);
        return;
    }
    const QByteArray bytes = file.readAll();
    TRosterTable table = ParseRoster(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));

    TRosterDatabase database(DM->TalmirMySQLTools(), DM->ABSQAK(), DM->ABSQDisz(), DM->ABSQCheck(), DM->ABSQH1());
    TFormRoster form(std::move(table), database.Context(), fileName, &list);
    if (form.exec() != QDialog::Accepted) return;

    const std::vector<std::string> added = database.AddChecked(form.Entries());
    DM->ABSDB().FlushBuffers();
    list.EmptyCardForm();
    list.ShowAndLocateDatabase(added.empty() ? std::string() : added.back());
}

void TFormDatabase::SchuelerlisteClick() { RunRosterImport(*this); }

} // namespace kova::app

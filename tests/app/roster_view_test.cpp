// The roster import from the list window: the menu entry asks for a pupil list, the preview shows
// every row with its class and faults, and only the checked rows land in the working database.
#include "dbview_fixture.h"
#include "modal_script.h"
#include "roster_fixture.h"

#include "import/RosterView.h"

#include <QAction>
#include <QComboBox>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>

namespace kova::app::test {
namespace {

class RosterWindow : public ListWindow {
protected:
    void SetUp() override { Open(RosterCompetitionStatements()); }

    // Triggers "Schülerliste (CSV) ..." with `list` chosen in the file dialog and lets `inWindow`
    // act on the preview, which it must close.
    void Import(const std::string& list, const std::function<void(TFormRoster&)>& inWindow) {
        dialogAnswer_ = QString::fromStdString(list);
        ModalScript script;
        script.ThenTitled(QStringLiteral("Schülerliste übernehmen"),
                          [&inWindow](QWidget* w) { inWindow(*static_cast<TFormRoster*>(w)); });
        QAction* action = FormDatabase->findChild<QAction*>(QStringLiteral("Schuelerliste1"));
        ASSERT_NE(action, nullptr);
        ASSERT_TRUE(action->isEnabled());
        action->trigger();
        EXPECT_TRUE(script.Unexpected().empty());
        EXPECT_TRUE(script.Done()) << "the preview was not shown";
    }
};

TEST_F(RosterWindow, MenuEntrySitsInTheImportSubmenu) {
    auto* submenu = FormDatabase->findChild<QMenu*>(QStringLiteral("Meldungimportieren1"));
    ASSERT_NE(submenu, nullptr);
    QStringList texts;
    for (const QAction* action : submenu->actions()) texts << action->text();
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Meldungen importieren"), QStringLiteral("ältere Meldungen (2009)"),
                                  QStringLiteral("Schülerliste (CSV) ...")}));
}

TEST_F(RosterWindow, OnlyCheckedRowsAreAddedAndTheListShowsThem) {
    Import(RosterFixturePath("fehler.csv"), [](TFormRoster& form) {
        QTreeWidget& rows = form.LVRoster();
        ASSERT_EQ(rows.topLevelItemCount(), 12);
        QStringList checked;
        for (int i = 0; i < rows.topLevelItemCount(); ++i) {
            QTreeWidgetItem& item = *rows.topLevelItem(i);
            if (item.checkState(TFormRoster::colZeile) == Qt::Checked) checked << item.text(TFormRoster::colName);
            // Rows that cannot be stored cannot be checked either.
            const bool blocked = i < 5;
            EXPECT_EQ(!(item.flags() & Qt::ItemIsUserCheckable), blocked) << i;
        }
        EXPECT_EQ(checked, (QStringList{QStringLiteral("Divers"), QStringLiteral("Doppelt"), QStringLiteral("Lang")}));
        EXPECT_EQ(rows.topLevelItem(8)->text(TFormRoster::colHinweis),
                  QStringLiteral("bereits in der Datenbank: Lena Berg (2015)"));
        EXPECT_EQ(rows.topLevelItem(9)->text(TFormRoster::colAK), QStringLiteral("W41"));
        // The user takes the double of the list in after all and leaves Dana out.
        rows.topLevelItem(10)->setCheckState(TFormRoster::colZeile, Qt::Checked);
        rows.topLevelItem(5)->setCheckState(TFormRoster::colZeile, Qt::Unchecked);
        EXPECT_EQ(form.LbSummary().text(), QStringLiteral("3 von 12 Zeilen ausgewählt, 9 mit Hinweis"));
        form.BBOk().click();
    });
    const std::vector<std::vector<std::string>> rows =
        Rows("SELECT Name, Vorname, Jahrgang, AK, Disziplin1, Disziplin2, Disziplin3, Staffel, VereinID FROM Namen "
             "ORDER BY ID");
    const std::vector<std::vector<std::string>> expected = {
        {"Berg", "Lena", "2015", "W41", "SPR", "-", "-", "-", "V00000001"},
        {"Doppelt", "Dora", "2016", "W41", "", "", "", "", "V00000001"},
        {"doppelt", "DORA", "2016", "W41", "", "", "", "", "V00000001"},
        {"Lang", "Zeile", "2015", "W41", "", "", "", "", "V00000001"},
    };
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(GridIds().size(), 4U);
    EXPECT_EQ(GridCurrentId(), Rows("SELECT ID FROM Namen WHERE Name=\"Lang\"").at(0).at(0));
}

TEST_F(RosterWindow, CancellingAddsNothing) {
    Import(RosterFixturePath("semikolon_utf8_bom.csv"), [](TFormRoster& form) { form.BBAbort().click(); });
    EXPECT_EQ(Rows("SELECT ID FROM Namen").size(), 1U);
}

TEST_F(RosterWindow, AListThatCannotBeReadIsNamedAndNothingIsShown) {
    const QString missing = folder_.filePath(QStringLiteral("fehlt.csv"));
    dialogAnswer_ = missing;
    ModalScript script;  // no step: a preview would count as unexpected
    FormDatabase->findChild<QAction*>(QStringLiteral("Schuelerliste1"))->trigger();
    EXPECT_TRUE(script.Unexpected().empty());
    ASSERT_EQ(messages_.size(), 1U);
    EXPECT_EQ(messages_[0].type, TMsgDlgType::Error);
    EXPECT_EQ(messages_[0].text, QStringLiteral("Die Datei \"%1\" kann nicht gelesen werden.").arg(missing));
    EXPECT_EQ(dialogTitles_, std::vector<QString>{QStringLiteral("Schülerliste (CSV) einlesen ...")});
    EXPECT_EQ(Rows("SELECT ID FROM Namen").size(), 1U);
}

TEST_F(RosterWindow, ACorrectedMappingJudgesTheRowsAgain) {
    Import(RosterFixturePath("komma_zitiert.csv"), [](TFormRoster& form) {
        EXPECT_EQ(form.CBMapping(TRosterField::Name).currentText(), QStringLiteral("Nachname"));
        EXPECT_EQ(form.CBMapping(TRosterField::Geschlecht).currentText(), QStringLiteral("m/w"));
        EXPECT_TRUE(form.BBOk().isEnabled());
        // Without a name column no row can be stored, so nothing can be confirmed.
        form.CBMapping(TRosterField::Name).setCurrentIndex(0);
        EXPECT_EQ(form.LVRoster().topLevelItem(0)->text(TFormRoster::colHinweis), QStringLiteral("Name fehlt"));
        EXPECT_FALSE(form.BBOk().isEnabled());
        // Vorname read as the name: both rows can be taken again.
        form.CBMapping(TRosterField::Name).setCurrentIndex(2);
        EXPECT_EQ(form.LVRoster().topLevelItem(1)->text(TFormRoster::colName), QStringLiteral("Jan \"Jo\""));
        EXPECT_TRUE(form.BBOk().isEnabled());
        form.BBOk().click();
    });
    EXPECT_EQ(Rows("SELECT Name, Vorname FROM Namen WHERE ID <> \"N00000001\" ORDER BY ID"),
              (std::vector<std::vector<std::string>>{{"Anna", "Anna"}, {"Jan 'Jo'", "Jan 'Jo'"}}));
}

TEST_F(RosterWindow, TheFaultColumnIsReadableAtTheWindowsSize) {
    Import(RosterFixturePath("fehler.csv"), [](TFormRoster& form) {
        QTreeWidget& rows = form.LVRoster();
        const int hint = TFormRoster::colHinweis;
        int widest = 0;
        for (int i = 0; i < rows.topLevelItemCount(); ++i) {
            widest = std::max(widest, rows.fontMetrics().horizontalAdvance(rows.topLevelItem(i)->text(hint)));
        }
        const QHeaderView& header = *rows.header();
        EXPECT_GE(header.sectionSize(hint), widest);
        EXPECT_LE(header.sectionPosition(hint) + widest, rows.viewport()->width());
        form.BBAbort().click();
    });
}

} // namespace
} // namespace kova::app::test

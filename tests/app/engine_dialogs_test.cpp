// The engine's password and wait windows and their installation as the engine's host hooks.
#include "engine_ui/ABSDlgWait.h"
#include "engine_ui/ABSPasswordDialog.h"
#include "engine_ui/EngineDialogs.h"

#include "engine/api/ABSApiErrors.h"
#include "engine/api/ABSDatabase.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QApplication>
#include <QLabel>
#include <QFontMetrics>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

namespace kova::app {
namespace {

// Runs `action` on the modal dialog as soon as it is shown.
void WhenModal(std::function<void(QWidget&)> action) {
    QTimer::singleShot(0, [action = std::move(action)] {
        QWidget* modal = QApplication::activeModalWidget();
        ASSERT_NE(modal, nullptr);
        action(*modal);
    });
}

TEST(PasswordDialog, OkHandsBackWhatWasTypedIntoAnEmptiedField) {
    TABSPassDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), "Database authentication");
    // Wide enough that the window manager shows the title whole beside its buttons.
    EXPECT_EQ(dialog.height(), 118);
    EXPECT_GE(dialog.width(), std::max(216, QFontMetrics(QApplication::font()).horizontalAdvance(dialog.windowTitle()) + 100));
    for (const char* name : {"lbName", "Label1", "Pass", "cbOk", "cbCancel"}) {
        const QWidget* control = dialog.findChild<QWidget*>(QString::fromLatin1(name));
        ASSERT_NE(control, nullptr) << name;
        EXPECT_TRUE(dialog.rect().contains(control->geometry())) << name;
    }
    EXPECT_EQ(dialog.Pass().echoMode(), QLineEdit::Password);
    dialog.Pass().setText("stale");
    WhenModal([](QWidget& modal) {
        auto* pass = modal.findChild<QLineEdit*>("Pass");
        ASSERT_NE(pass, nullptr);
        EXPECT_TRUE(pass->text().isEmpty());
        QTest::keyClicks(pass, "geheim");
        modal.findChild<QPushButton*>("cbOk")->click();
    });
    EXPECT_EQ(dialog.Ask(), std::optional<std::string>("geheim"));
}

TEST(PasswordDialog, CancelAndEnterKey) {
    TABSPassDialog dialog;
    WhenModal([](QWidget& modal) {
        QTest::keyClicks(modal.findChild<QLineEdit*>("Pass"), "x");
        modal.findChild<QPushButton*>("cbCancel")->click();
    });
    EXPECT_EQ(dialog.Ask(), std::nullopt);
    WhenModal([](QWidget& modal) {
        auto* pass = modal.findChild<QLineEdit*>("Pass");
        QTest::keyClicks(pass, "quorbel");
        QTest::keyClick(pass, Qt::Key_Return);  // OK is the default button
    });
    EXPECT_EQ(dialog.Ask(), std::optional<std::string>("quorbel"));
}

TEST(WaitWindow, AppearsOnlyAfterHalfASecondAndWhileLessThanHalfIsDone) {
    QWidget other;
    other.show();
    TfrmWait wait;
    EXPECT_EQ(wait.windowTitle(), "Please Wait...");
    EXPECT_EQ(wait.findChild<QLabel*>("lMessage")->text(), "Wait...");

    wait.BeginWait("Repairing Database...");
    EXPECT_EQ(wait.findChild<QLabel*>("lMessage")->text(), "Repairing Database...");
    EXPECT_TRUE(wait.Progress(10));
    auto* timer = wait.findChild<QTimer*>("ShowTimer");
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->interval(), 500);
    EXPECT_TRUE(timer->isActive());
    EXPECT_FALSE(wait.isVisible());  // not yet: the timer has not fired
    EXPECT_TRUE(QTest::qWaitFor([&] { return !timer->isActive(); }, 5000));
    EXPECT_TRUE(wait.isVisible());
    EXPECT_FALSE(other.isEnabled());  // the rest of the application waits
    wait.EndWait();
    EXPECT_FALSE(wait.isVisible());
    EXPECT_TRUE(other.isEnabled());

    wait.BeginWait("Repairing Database...");
    EXPECT_TRUE(wait.Progress(60));
    EXPECT_TRUE(timer->isActive());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !timer->isActive(); }, 5000));
    EXPECT_FALSE(wait.isVisible());  // past half of the work: no window any more
    wait.EndWait();
}

TEST(WaitWindow, AbortTurnsTheContinueFlagOff) {
    TfrmWait wait;
    wait.BeginWait("Repairing Database...");
    EXPECT_TRUE(wait.Progress(5));
    wait.findChild<QPushButton*>("btnCancel")->click();
    EXPECT_FALSE(wait.Progress(6));
    EXPECT_EQ(wait.findChild<QProgressBar*>("pb")->value(), 6);
    wait.EndWait();
    wait.BeginWait("again");  // a new wait clears the abort flag
    EXPECT_TRUE(wait.Progress(1));
    wait.EndWait();
}

TEST(EngineDialogs, InstallsTheHostHooksAndRestoresThePreviousOnes) {
    TABSHostHooks marker;
    bool markerAsked = false;
    marker.AskYesNo = [&markerAsked](const std::string&) { return markerAsked = true; };
    const TABSHostHooks before = SetHostHooks(marker);
    {
        TEngineDialogs dialogs;
        const TABSHostHooks hooks = HostHooks();
        EXPECT_TRUE(hooks.AskPassword);
        EXPECT_TRUE(hooks.ShowMessage);
        EXPECT_TRUE(hooks.BeginWait);
        EXPECT_TRUE(hooks.WaitProgress);
        EXPECT_TRUE(hooks.EndWait);
        // The wait hooks drive the wait window.
        hooks.BeginWait("Repairing Database...");
        EXPECT_TRUE(dialogs.WaitWindow().Waiting());
        EXPECT_TRUE(hooks.WaitProgress(30));
        hooks.EndWait();
        EXPECT_FALSE(dialogs.WaitWindow().Waiting());
    }
    (void)HostHooks().AskYesNo("?");
    EXPECT_TRUE(markerAsked);
    (void)SetHostHooks(before);
}

// The program asks in German, like the rest of its windows; errors keep the engine's words.
TEST(EngineDialogs, QuestionsAndWaitWindowSpeakThePrograms) {
    TEngineDialogs dialogs;
    struct Case {
        std::string_view engine;
        const char* shown;
    };
    const Case cases[] = {
        {apierr::kRepairQuestion,
         "Die Datenbankdatei wurde beim letzten Mal nicht richtig geschlossen. Soll sie repariert werden?"},
        {apierr::kRepairingMessage, "Die Datenbank wird repariert ..."},
        {"Cannot open table 'Namen'. Table is locked", "Cannot open table 'Namen'. Table is locked"},
    };
    for (const Case& c : cases) EXPECT_EQ(HostText(c.engine), QString::fromUtf8(c.shown)) << c.engine;
    EXPECT_TRUE(HostText(apierr::kOldFormatMessage).startsWith(QStringLiteral("Die Datenbankdatei hat ein altes Format.")));
    EXPECT_EQ(dialogs.WaitWindow().windowTitle(), QStringLiteral("Bitte warten ..."));
    EXPECT_EQ(dialogs.WaitWindow().findChild<QPushButton*>("btnCancel")->text(), QStringLiteral("Abbrechen"));
    EXPECT_EQ(dialogs.WaitWindow().findChild<QPushButton*>("btnBgMode")->text(), QStringLiteral("Im Hintergrund"));
}

TEST(EngineDialogs, PasswordHookShowsThePasswordWindow) {
    TEngineDialogs dialogs;
    TABSDatabase database;
    WhenModal([](QWidget& modal) {
        EXPECT_EQ(modal.windowTitle(), "Datenbank-Anmeldung");
        EXPECT_EQ(modal.findChild<QLabel*>("Label1")->text(), QStringLiteral("Passwort:"));
        EXPECT_EQ(modal.findChild<QPushButton*>("cbCancel")->text(), QStringLiteral("Abbrechen"));
        EXPECT_GE(modal.width(), QFontMetrics(QApplication::font()).horizontalAdvance(modal.windowTitle()) + 100);
        QTest::keyClicks(modal.findChild<QLineEdit*>("Pass"), "quorbel");
        modal.findChild<QPushButton*>("cbOk")->click();
    });
    EXPECT_EQ(HostHooks().AskPassword(database), std::optional<std::string>("quorbel"));
}

} // namespace
} // namespace kova::app

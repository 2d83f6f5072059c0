// The check window on a real window system with a window manager: it comes to the front beside
// the modal list window, stands wholly on the screen, and a click on it makes it the active
// window. Qt's offscreen platform knows neither window order nor activation by the user.
#include "../app/dbview_fixture.h"

#include "check/CheckMeldungen.h"

#include <QAction>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QTreeWidget>

namespace kova::app::test {
namespace {

// Clicks like a user, through the X server, so the window manager and Qt's modality decide.
void ClickOnScreen(const QPoint& global) {
    const int code = QProcess::execute(QStringLiteral("xdotool"),
                                       {QStringLiteral("mousemove"), QString::number(global.x()),
                                        QString::number(global.y()), QStringLiteral("click"), QStringLiteral("1")});
    ASSERT_EQ(code, 0) << "xdotool failed";
}

class CheckWindowOnTheDesktop : public ListWindow {};

TEST_F(CheckWindowOnTheDesktop, ComesToTheFrontAndTakesClicksBesideTheModalList) {
    W().hide();
    W().setModal(true);
    W().show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&W(), 10000));

    QAction* check = W().findChild<QAction*>(QStringLiteral("Meldungenprfen1"));
    ASSERT_NE(check, nullptr);
    check->trigger();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FormCheck, 10000));
    EXPECT_TRUE(QTest::qWaitFor([] { return QApplication::activeWindow() == FormCheck; }, 10000))
        << "the check window did not come to the front";
    // The window manager may still be placing the frame; wait until it settles on the screen.
    const QRect screen = FormCheck->screen()->availableGeometry();
    EXPECT_TRUE(QTest::qWaitFor([&] { return screen.contains(FormCheck->frameGeometry()); }, 5000))
        << "check window frame at " << FormCheck->frameGeometry().x() << "," << FormCheck->frameGeometry().y() << " "
        << FormCheck->frameGeometry().width() << "x" << FormCheck->frameGeometry().height();

    // The user goes back to the list, then clicks into the protocol.
    ClickOnScreen(W().mapToGlobal(QPoint(W().width() / 4, W().height() / 2)));
    if (!QTest::qWaitFor([this] { return QApplication::activeWindow() == &W(); }, 5000)) {
        W().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&W(), 5000));
    }
    // Where the list window does not cover it (beside the list on a wide screen, over the
    // list's right part on a narrow one).
    QWidget& protocol = FormCheck->LVCheck();
    const QPoint target = protocol.mapToGlobal(QPoint(protocol.width() - 20, protocol.height() - 20));
    ASSERT_FALSE(W().frameGeometry().contains(target));
    ClickOnScreen(target);
    EXPECT_TRUE(QTest::qWaitFor([] { return QApplication::activeWindow() == FormCheck; }, 5000))
        << "a click on the check window did not activate it";

    FormCheck->hide();
    W().hide();
    W().setModal(false);
}

} // namespace
} // namespace kova::app::test

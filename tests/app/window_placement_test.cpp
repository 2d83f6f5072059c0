// The windows' geometries kept in the per-user store between runs.
#include "app/Regstry.h"
#include "app/WindowPlacement.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QRect>
#include <QWidget>

#include <memory>

namespace kova::app::test {
namespace {

const QString kKey = QStringLiteral("Software\\Talmir\\PlacementTest\\Fenster");

// One run of the program as far as placement goes: a placement watching every window.
struct TRun {
    TRun(TRegstry& store) : placement(store, kKey) { qApp->installEventFilter(&placement); }
    ~TRun() { qApp->removeEventFilter(&placement); }
    TWindowPlacement placement;
};

std::unique_ptr<QWidget> Window(const char* name, const QRect& geometry) {
    auto window = std::make_unique<QWidget>();
    window->setObjectName(QString::fromLatin1(name));
    window->setGeometry(geometry);
    return window;
}

TEST(WindowPlacement, AWindowComesBackWhereTheLastRunLeftItOnItsFirstShowing) {
    TRegstry store;
    const QRect designed(10, 20, 200, 150);
    const QRect left(40, 50, 320, 210);
    {
        const TRun first(store);
        auto window = Window("FormProbe", designed);
        window->show();
        EXPECT_EQ(window->geometry(), designed);  // nothing stored yet: where it placed itself
        window->setGeometry(left);
        window->hide();
    }
    EXPECT_FALSE(store.ReadStringDef(kKey, QStringLiteral("FormProbe"), QString()).isEmpty());

    const TRun second(store);
    auto window = Window("FormProbe", designed);
    window->show();
    EXPECT_EQ(window->geometry(), left);

    // Later showings in the same run leave the window to itself.
    window->hide();
    window->setGeometry(designed);
    window->show();
    EXPECT_EQ(window->geometry(), designed);
}

TEST(WindowPlacement, OnlyTheProgramsOwnWindowsArePlaced) {
    TRegstry store;
    const QRect designed(10, 20, 200, 150);
    {
        const TRun first(store);
        auto box = Window("qt_msgbox", designed);
        box->show();
        box->move(90, 90);
        box->hide();
        // A child widget named like a window is not a window.
        auto parent = Window("FormParent", designed);
        auto* child = new QWidget(parent.get());
        child->setObjectName(QStringLiteral("FormChild"));
        parent->show();
        parent->hide();
    }
    EXPECT_TRUE(store.ReadStringDef(kKey, QStringLiteral("qt_msgbox"), QString()).isEmpty());
    EXPECT_TRUE(store.ReadStringDef(kKey, QStringLiteral("FormChild"), QString()).isEmpty());
    EXPECT_FALSE(store.ReadStringDef(kKey, QStringLiteral("FormParent"), QString()).isEmpty());
}

} // namespace
} // namespace kova::app::test

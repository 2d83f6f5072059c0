#include "app/HelpWindow.h"

#include "app/Platform.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace kova::app {

THelpWindow::THelpWindow(QWidget* owner) : QWidget(owner, Qt::Window), browser_(new QTextBrowser(this)) {
    setObjectName(QStringLiteral("FormHilfe"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("KovaMeldungen – Hilfe"));
    browser_->setObjectName(QStringLiteral("Handbuch"));
    // Links to other places (mail, web) go to the desktop; the manual's own pages stay here.
    browser_->setOpenExternalLinks(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(browser_);
    // Wide enough for the manual's tables, never wider than the screen.
    QSize size(820, 640);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) size = size.boundedTo(screen->availableSize());
    resize(size);
}

void THelpWindow::ShowTopic(const QUrl& page, const QString& topic) {
    QUrl target = page;
    if (!topic.isEmpty()) target.setFragment(topic);
    browser_->setSource(target);
}

bool ShowManualTopic(QWidget* from, const QString& topic) {
    const QString manual = ManualFile();
    if (manual.isEmpty()) return false;
    QWidget* owner = from != nullptr ? from->window() : nullptr;
    THelpWindow* help = owner != nullptr ? owner->findChild<THelpWindow*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    if (help == nullptr) help = new THelpWindow(owner);
    help->ShowTopic(QUrl::fromLocalFile(manual), topic);
    help->show();
    help->raise();
    help->activateWindow();
    return true;
}

} // namespace kova::app

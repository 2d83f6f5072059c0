#include "app/WindowPlacement.h"

#include "app/IniStore.h"
#include "app/Regstry.h"

#include <QByteArray>
#include <QEvent>
#include <QLoggingCategory>
#include <QWidget>

#include <utility>

namespace kova::app {

namespace {

Q_LOGGING_CATEGORY(lcPlacement, "kova.windows")

// The program's own windows; message boxes and file dialogs place themselves.
QWidget* ProgramWindow(QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget == nullptr || !widget->isWindow()) return nullptr;
    return widget->objectName().startsWith(QStringLiteral("Form")) ? widget : nullptr;
}

} // namespace

QString WindowPlacementKeyFor(const QString& programPath) { return IniKeyFor(programPath) + QStringLiteral("\\Fenster"); }

TWindowPlacement::TWindowPlacement(TRegstry& store, QString key, QObject* parent)
    : QObject(parent), store_(store), key_(std::move(key)) {}

bool TWindowPlacement::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show || event->type() == QEvent::Hide) {
        if (QWidget* window = ProgramWindow(watched)) {
            if (event->type() == QEvent::Show) {
                Restore(*window);
            } else {
                Store(*window);
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

void TWindowPlacement::Restore(QWidget& window) {
    const QString name = window.objectName();
    if (placed_.contains(name)) return;
    placed_.insert(name);
    // Nothing stored (first run, a new window) leaves the window where it places itself.
    const QString saved = store_.ReadStringDef(key_, name, QString());
    if (saved.isEmpty()) return;
    if (!window.restoreGeometry(QByteArray::fromBase64(saved.toLatin1()))) {
        qCWarning(lcPlacement) << "stored geometry of" << name << "not usable";
    }
}

void TWindowPlacement::Store(const QWidget& window) {
    try {
        store_.WriteString(key_, window.objectName(), QString::fromLatin1(window.saveGeometry().toBase64()));
    } catch (const ERegistryException& failure) {
        qCWarning(lcPlacement) << "cannot store the geometry of" << window.objectName() << ":" << failure.what();
    }
}

} // namespace kova::app

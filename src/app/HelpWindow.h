// The program's help window: the manual (HTML pages installed with the program) in a text
// browser, opened at the topic of the window in which help was asked for.
#pragma once

#include <QString>
#include <QUrl>
#include <QWidget>

class QTextBrowser;

namespace kova::app {

// The manual's anchors for the windows that have a help command.
inline const QString kHelpTopicMainWindow = QStringLiteral("hauptfenster");
inline const QString kHelpTopicListWindow = QStringLiteral("meldeliste");
inline const QString kHelpTopicEntryForm = QStringLiteral("eingabemaske");

class THelpWindow : public QWidget {
    Q_OBJECT
public:
    // A window of its own (Qt::Window) owned by `owner`: a modal owner keeps it usable, and it
    // goes when the owner goes. Deletes itself when closed.
    explicit THelpWindow(QWidget* owner);

    // Shows `page` scrolled to its anchor `topic` (none: the page's top).
    void ShowTopic(const QUrl& page, const QString& topic);
    [[nodiscard]] QTextBrowser& Browser() const noexcept { return *browser_; }

private:
    QTextBrowser* browser_;
};

// Opens the manual (ManualFile) at `topic` in the help window of `from`'s top-level window,
// reusing one that is open there, and raises it. Returns false and shows nothing when no manual
// is found; the caller then reports the missing help file as before.
bool ShowManualTopic(QWidget* from, const QString& topic);

} // namespace kova::app

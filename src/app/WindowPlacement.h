// Remembers where the program's windows were and how large they were, between runs: each window
// named "Form..." gets its last geometry back the first time it is shown in a run, and its
// geometry is stored in the per-user store whenever it is hidden.
//
// Only the first showing in a run is placed, so windows that size themselves each time they are
// shown (to their columns, to their texts) keep doing so later in the run; a window that sizes
// itself while being shown keeps its own size and takes only the remembered position.
#pragma once

#include <QObject>
#include <QSet>
#include <QString>

class QWidget;

namespace kova::app {

class TRegstry;

class TWindowPlacement final : public QObject {
    Q_OBJECT
public:
    // `store` must outlive this object; `key` is the store's key path of the window values.
    TWindowPlacement(TRegstry& store, QString key, QObject* parent = nullptr);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Restore(QWidget& window);
    void Store(const QWidget& window);

    TRegstry& store_;
    QString key_;
    QSet<QString> placed_;  // window names already placed in this run
};

// The key path below which the windows' geometries are kept for this program.
[[nodiscard]] QString WindowPlacementKeyFor(const QString& programPath);

} // namespace kova::app

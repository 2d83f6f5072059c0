#include "engine_ui/ABSPasswordDialog.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include <algorithm>

namespace kova::app {

namespace {
constexpr int kDesignedWidth = 216;
}

TABSPassDialog::TABSPassDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ABSPassDialog"));
    setWindowTitle(QStringLiteral("Database authentication"));
    setModal(true);
    setFixedSize(kDesignedWidth, 118);

    lbName_ = new QLabel(this);
    lbName_->setObjectName(QStringLiteral("lbName"));
    lbName_->setAlignment(Qt::AlignCenter);
    lbName_->setGeometry(12, 8, 193, 16);

    label1_ = new QLabel(QStringLiteral("Password:"), this);
    label1_->setObjectName(QStringLiteral("Label1"));
    label1_->setGeometry(12, 40, 60, 16);

    pass_ = new QLineEdit(this);
    pass_->setObjectName(QStringLiteral("Pass"));
    pass_->setEchoMode(QLineEdit::Password);
    pass_->setGeometry(74, 36, 130, 22);

    cbOk_ = new QPushButton(QStringLiteral("OK"), this);
    cbOk_->setObjectName(QStringLiteral("cbOk"));
    cbOk_->setDefault(true);
    cbOk_->setGeometry(30, 80, 75, 25);
    connect(cbOk_, &QPushButton::clicked, this, &QDialog::accept);

    cbCancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cbCancel_->setObjectName(QStringLiteral("cbCancel"));
    cbCancel_->setGeometry(112, 80, 75, 25);
    connect(cbCancel_, &QPushButton::clicked, this, &QDialog::reject);

    FitTitle();
}

void TABSPassDialog::SetCaptions(const QString& title, const QString& passwordLabel, const QString& cancel) {
    setWindowTitle(title);
    label1_->setText(passwordLabel);
    cbCancel_->setText(cancel);
    FitTitle();
}

void TABSPassDialog::FitTitle() {
    // The window manager draws the title in the room its buttons leave; a window only as wide as
    // its controls would show it cut ("Databa…tication").
    const int needed = QFontMetrics(QApplication::font("QMdiSubWindowTitleBar")).horizontalAdvance(windowTitle()) + 120;
    const int newWidth = std::max(kDesignedWidth, needed);
    const int shift = (newWidth - width()) / 2;
    setFixedSize(newWidth, height());
    for (QWidget* control : {static_cast<QWidget*>(lbName_), static_cast<QWidget*>(label1_), static_cast<QWidget*>(pass_),
                             static_cast<QWidget*>(cbOk_), static_cast<QWidget*>(cbCancel_)}) {
        control->move(control->x() + shift, control->y());
    }
}

std::optional<std::string> TABSPassDialog::Ask(const QString& caption) {
    lbName_->setText(caption);
    pass_->clear();
    pass_->setFocus();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
    if (exec() != QDialog::Accepted) return std::nullopt;
    return pass_->text().toStdString();
}

} // namespace kova::app

// The engine's password window: asked when a database file does not open with the password
// its database component holds. OK hands the typed text back as the new password.
#pragma once

#include <QDialog>

#include <optional>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace kova::app {

class TABSPassDialog final : public QDialog {
public:
    explicit TABSPassDialog(QWidget* parent = nullptr);

    // Shows the window modally with `caption` in the top label (the engine gives none); the
    // password field starts empty. The typed text for OK, nothing for Cancel.
    [[nodiscard]] std::optional<std::string> Ask(const QString& caption = QString());

    [[nodiscard]] QLineEdit& Pass() const noexcept { return *pass_; }

    // The host's own words for the window's title, the password label and the cancel button;
    // the window grows so that its title shows whole.
    void SetCaptions(const QString& title, const QString& passwordLabel, const QString& cancel);

private:
    // Widens the window (controls centred) until the window manager has room for the title.
    void FitTitle();

    QLabel* lbName_ = nullptr;
    QLabel* label1_ = nullptr;
    QLineEdit* pass_ = nullptr;
    QPushButton* cbOk_ = nullptr;
    QPushButton* cbCancel_ = nullptr;
};

} // namespace kova::app

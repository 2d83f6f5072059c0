// Qt's own texts in German: the standard file, print and page-setup dialogs, the print preview's
// tool tips and the message boxes' buttons speak the language of the rest of the program.
#pragma once

#include <QTranslator>

namespace kova::app {

class TGermanTranslations {
public:
    // Requires a QCoreApplication. Installs Qt's German catalogue when it is installed on the
    // machine; without it the standard dialogs stay English and nothing else changes.
    TGermanTranslations();
    ~TGermanTranslations();
    TGermanTranslations(const TGermanTranslations&) = delete;
    TGermanTranslations& operator=(const TGermanTranslations&) = delete;

    [[nodiscard]] bool Installed() const noexcept { return installed_; }

private:
    QTranslator qtBase_;
    bool installed_ = false;
};

} // namespace kova::app

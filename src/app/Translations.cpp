#include "app/Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLoggingCategory>

namespace kova::app {

namespace {
Q_LOGGING_CATEGORY(lcTranslations, "kova.app.translations")
}

TGermanTranslations::TGermanTranslations() {
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (qtBase_.load(QStringLiteral("qtbase_de"), folder)) {
        installed_ = QCoreApplication::installTranslator(&qtBase_);
    } else {
        qCWarning(lcTranslations) << "Qt's German catalogue qtbase_de was not found in" << folder;
    }
}

TGermanTranslations::~TGermanTranslations() {
    if (installed_) QCoreApplication::removeTranslator(&qtBase_);
}

} // namespace kova::app

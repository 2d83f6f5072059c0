#include "app/Application.h"

#include "app/Main.h"
#include "app/Translations.h"
#include "app/WindowPlacement.h"
#include "engine_ui/EngineDialogs.h"
#include "model/DModule.h"
#include "check/CheckMeldungen.h"
#include "files/EditTemplate.h"
#include "files/Templates.h"
#include "import/GetNames.h"
#include "output/QReports.h"
#include "output/QUVView.h"
#include "registrations/DBView.h"
#include "registrations/ErorList.h"
#include "registrations/Meldung.h"

#include <QApplication>
#include <QCoreApplication>
#include <QIcon>

namespace kova::app {

int RunUntilMainWindowCloses() {
    QApplication::setQuitOnLastWindowClosed(false);
    FormMain->SetClosedHandler([] { QCoreApplication::quit(); });
    FormMain->show();
    const int code = QApplication::exec();
    FormMain->SetClosedHandler({});
    return code;
}

TApplicationObjects::TApplicationObjects(const QStringList& arguments)
    : translations_(std::make_unique<TGermanTranslations>()), engineDialogs_(std::make_unique<TEngineDialogs>()) {
    // Only the name: a display name would be appended to every window and message box title.
    QApplication::setApplicationName(QString::fromLatin1(kApplicationTitle));
    QApplication::setWindowIcon(QIcon(QString::fromLatin1(kApplicationIcon)));
    formMain_ = std::make_unique<TFormMain>(arguments);
    FormMain = formMain_.get();
    // The list window is made before the data module, so it takes its grid model and hooks its
    // card once the module exists.
    formDatabase_ = std::make_unique<TFormDatabase>();
    FormDatabase = formDatabase_.get();
    dm_ = std::make_unique<TDM>();
    DM = dm_.get();
    FormDatabase->AttachDataModule();
    formMeldung_ = std::make_unique<TFormMeldung>();
    FormMeldung = formMeldung_.get();
    formQReport_ = std::make_unique<TFormQReport>();
    FormQReport = formQReport_.get();
    formQUV_ = std::make_unique<TFormQUV>();
    FormQUV = formQUV_.get();
    formTemplates_ = std::make_unique<TFormTemplates>();
    FormTemplates = formTemplates_.get();
    FormGetNames = new TFormGetNames(FormDatabase);  // owned by the list window it serves
    // A window of the list window, so that the list window's modality leaves it usable.
    formCheck_ = std::make_unique<TFormCheck>(FormDatabase);
    FormCheck = formCheck_.get();
    formErrors_ = std::make_unique<TFormErrors>();
    FormErrors = formErrors_.get();
    formEditTemplate_ = std::make_unique<TFormEditTemplate>();
    FormEditTemplate = formEditTemplate_.get();
    // The windows come back where the user left them in the last run.
    placement_ = std::make_unique<TWindowPlacement>(
        FormMain->Regstry1(), WindowPlacementKeyFor(QCoreApplication::applicationFilePath()));
    qApp->installEventFilter(placement_.get());
}

TApplicationObjects::~TApplicationObjects() {
    // Reverse order of creation; each global goes with its object.
    placement_.reset();
    formEditTemplate_.reset();
    FormEditTemplate = nullptr;
    formErrors_.reset();
    FormErrors = nullptr;
    formCheck_.reset();
    FormCheck = nullptr;
    formTemplates_.reset();
    FormTemplates = nullptr;
    formQUV_.reset();
    FormQUV = nullptr;
    formQReport_.reset();
    FormQReport = nullptr;
    formMeldung_.reset();
    FormMeldung = nullptr;
    dm_.reset();
    DM = nullptr;
    formDatabase_.reset();
    FormDatabase = nullptr;
    formMain_.reset();
    FormMain = nullptr;
    engineDialogs_.reset();
    translations_.reset();
}

} // namespace kova::app

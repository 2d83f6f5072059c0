#include "engine_ui/EngineDialogs.h"

#include "app/MessageDlg.h"
#include "engine/api/ABSApiErrors.h"
#include "engine/api/ABSDatabase.h"
#include "engine/core/ABSNotices.h"
#include "engine_ui/ABSDlgWait.h"
#include "engine_ui/ABSPasswordDialog.h"

#include <QApplication>
#include <QLoggingCategory>

namespace kova::app {

Q_LOGGING_CATEGORY(lcEngine, "kova.engine")

QString HostText(std::string_view engineText) {
    // The engine's questions and messages on opening a file, in the program's language; any
    // other text (an error's own message) is shown as the engine gives it.
    struct TGerman {
        std::string_view engine;
        const char* german;
    };
    static constexpr TGerman kGerman[] = {
        {apierr::kRepairQuestion,
         "Die Datenbankdatei wurde beim letzten Mal nicht richtig geschlossen. Soll sie repariert werden?"},
        {apierr::kOldFormatMessage,
         "Die Datenbankdatei hat ein altes Format. Sie wird jetzt in das aktuelle Format umgewandelt. "
         "Legen Sie bitte vorher eine Sicherungskopie der Datenbank an."},
        {apierr::kRepairingMessage, "Die Datenbank wird repariert ..."},
    };
    for (const TGerman& text : kGerman) {
        if (text.engine == engineText) return QString::fromUtf8(text.german);
    }
    return QString::fromUtf8(engineText.data(), static_cast<qsizetype>(engineText.size()));
}

TEngineDialogs::TEngineDialogs() : wait_(std::make_unique<TfrmWait>()) {
    TABSHostHooks hooks;
    hooks.AskPassword = [](TABSDatabase&) -> std::optional<std::string> {
        TABSPassDialog dialog(QApplication::activeWindow());
        dialog.SetCaptions(QStringLiteral("Datenbank-Anmeldung"), QStringLiteral("Passwort:"), QStringLiteral("Abbrechen"));
        return dialog.Ask();
    };
    hooks.AskYesNo = [](const std::string& text) {
        return MessageDlg(HostText(text), TMsgDlgType::Confirmation, mbYes | mbNo) == mbYes;
    };
    hooks.ShowMessage = [](TABSMessageKind kind, const std::string& text) {
        const TMsgDlgType type = kind == TABSMessageKind::Warning ? TMsgDlgType::Warning
                                 : kind == TABSMessageKind::Error ? TMsgDlgType::Error
                                                                  : TMsgDlgType::Information;
        (void)MessageDlg(HostText(text), type, mbOK);
    };
    TfrmWait* wait = wait_.get();
    wait->SetCaptions(QStringLiteral("Bitte warten ..."), QStringLiteral("Abbrechen"), QStringLiteral("Im Hintergrund"));
    hooks.BeginWait = [wait](const std::string& message) { wait->BeginWait(HostText(message)); };
    hooks.WaitProgress = [wait](int percent) { return wait->Progress(percent); };
    hooks.EndWait = [wait] { wait->EndWait(); };
    previous_ = SetHostHooks(std::move(hooks));
    // What the engine got over without failing is no matter for the user, but leaves a trace
    // (QT_LOGGING_RULES="kova.engine=true" or the system journal).
    previousNoticeSink_ = SetNoticeSink([](const TABSNotice& notice) {
        qCWarning(lcEngine, "notice %d: %s", notice.Code, notice.Message.c_str());
    });
}

TEngineDialogs::~TEngineDialogs() {
    (void)SetNoticeSink(std::move(previousNoticeSink_));
    (void)SetHostHooks(std::move(previous_));
}

} // namespace kova::app

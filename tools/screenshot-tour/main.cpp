// The screenshot tour: the program's windows one after another on a real display, each saved as
// the window system shows it - frame and title bar included - so that placement, window order,
// clipped texts and fonts can be judged from the pictures.
//
// The tour starts the program as main.cpp does (with /ADMIN, for the template editor), makes a
// school's registration database with twelve athletes from the template the catalogue selects,
// and an earlier one to take names over from, opens the first through the open command and walks
// the windows. Each step waits for its window to be the active modal window (or for the state it
// names), never for a fixed time; then the window is saved and the step's action moves on. A
// modal window no step waits for is saved as "unexpected-N", named in the log and closed.
//
// Usage: KovaMeldungen <picture folder> <templates folder>
// Exit code 0 when every step came and every picture was saved.
#include "app/Aboutdlg.h"
#include "app/Application.h"
#include "app/HelpWindow.h"
#include "app/FileDialog.h"
#include "app/Main.h"
#include "app/MessageDlg.h"
#include "app/Platform.h"
#include "check/CheckMeldungen.h"
#include "engine/api/ABSMain.h"
#include "files/DatabaseFiles.h"
#include "files/EditTemplate.h"
#include "files/Templates.h"
#include "import/GetNames.h"
#include "import/RosterView.h"
#include "model/DModule.h"
#include "model/GenSerials.h"
#include "output/QUVView.h"
#include "registrations/DBView.h"
#include "registrations/ErorList.h"
#include "registrations/Meldung.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrintPreviewDialog>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace kova;
using namespace kova::app;

void Log(const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

int failures = 0;

void Fail(const QString& what) {
    Log(QStringLiteral("FAILED ") + what);
    ++failures;
}

// ---- The databases ----

struct TAthlete {
    const char* name;
    const char* vorname;
    int year;
    const char* ak;  // codes, as the program stores them
    const char* d1;
    const char* d2;
    const char* relay;
};

// Twelve athletes in four classes of the bundled competition (ages reckoned for 2027), each
// within the class's ages, disciplines and limits.
constexpr TAthlete kAthletes[] = {
    {"Becker", "Lena", 2015, "W41", "S50", "WEIT", "R50"},     {"Schulz", "Mia", 2016, "W41", "S50", "BAL", "R50"},
    {"Wagner", "Emma", 2014, "W41", "L800", "HOCH", "R50"},    {"Hoffmann", "Paul", 2015, "M41", "S50", "BAL", "R50"},
    {"Keller", "Jonas", 2016, "M41", "WEIT", "L800", "R50"},   {"Richter", "Ben", 2014, "M41", "S50", "HOCH", "R50"},
    {"Wolf", "Hannah", 2013, "W31", "S75", "KUG", "R75"},      {"Neumann", "Lea", 2012, "W31", "S75", "WEIT", "R75"},
    {"Braun", "Sophie", 2013, "W31", "HOCH", "L800", "R75"},   {"Zimmermann", "Lukas", 2012, "M31", "S75", "KUG", "R75"},
    {"Krüger", "Felix", 2013, "M31", "WEIT", "BAL", "R75"},    {"Schwarzenberger-Hohe", "Maximilian-Alexander", 2012, "M31", "S75", "L800", "R75"},
};
// The school's athletes of the year before, for the take-over window.
constexpr TAthlete kEarlierAthletes[] = {
    {"Becker", "Lena", 2015, "W41", "-", "-", "-"},       {"Fischer", "Marie", 2014, "W41", "-", "-", "-"},
    {"Hoffmann", "Paul", 2015, "M41", "-", "-", "-"},     {"Schäfer", "Elias", 2013, "M41", "-", "-", "-"},
    {"Wolf", "Hannah", 2013, "W31", "-", "-", "-"},       {"Özdemir", "Ümit", 2012, "W31", "-", "-", "-"},
    {"Zimmermann", "Lukas", 2012, "M31", "-", "-", "-"},  {"Schmitt", "Anton", 2011, "M21", "-", "-", "-"},
};

// A pupil list as the school office saves it, with one row of each fault the preview names.
void WriteRosterList(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) throw std::runtime_error("roster list not written: " + path.toStdString());
    file.write("Nachname;Vorname;Geburtsdatum;Geschlecht;Klasse\r\n"
               "Becker;Lena;14.05.2015;w;5a\r\n"
               "Fischer;Marie;02.11.2014;w;5a\r\n"
               "Schäfer;Elias;23.01.2013;m;6b\r\n"
               "\"Weiß-Nowak\";\"Zoë \"\"Zo\"\"\";30.06.2016;w;4c\r\n"
               "Łukaszewski;Jan;07.07.2012;m;7a\r\n"
               ";Tim;01.01.2015;m;5b\r\n"
               "Yilmaz;Deniz;31.02.2014;d;6a\r\n"
               "Krämer;Noah;12.09.2015;x;5b\r\n"
               "Schmitt;Anton;03.03.2011;m;8a\r\n");
}

std::string Literal(std::string_view text) { return "\"" + std::string(text) + "\""; }

// The school row and one registration per athlete, with identifiers as the program makes them.
std::vector<std::string> SchoolStatements(std::span<const TAthlete> athletes) {
    std::vector<std::string> statements{
        "UPDATE Verein SET Schule=\"Grundschule am Lindenhof\", Anschrift=\"Lindenstraße 12, 12345 Musterstadt\", "
        "Telefon=\"01234 567890\", FAX=\"01234 567891\", EMail=\"sekretariat@gs-lindenhof.example\" "
        "WHERE ID=\"V00000001\""};
    std::string id = TGenSerials().NewSerial("N", "");
    for (const TAthlete& a : athletes) {
        statements.push_back("INSERT INTO Namen (ID, Name, Vorname, Jahrgang, AK, Disziplin1, Disziplin2, Disziplin3, "
                             "Staffel, VereinID) VALUES(" +
                             Literal(id) + ", " + Literal(a.name) + ", " + Literal(a.vorname) + ", " +
                             std::to_string(a.year) + ", " + Literal(a.ak) + ", " + Literal(a.d1) + ", " +
                             Literal(a.d2) + ", \"-\", " + Literal(a.relay) + ", \"V00000001\")");
        id = TGenSerials::IncSerial(id, 1);
    }
    return statements;
}

// A copy of the template at `target` with `statements` run on it, on a connection of its own.
void MakeRegistrationDatabase(const QString& templatePath, const QString& target,
                              const std::vector<std::string>& statements) {
    if (const std::error_code failure = CopyDatabaseFile(templatePath, target)) {
        throw std::runtime_error("cannot copy " + templatePath.toStdString() + ": " + failure.message());
    }
    TABSDatabase db;
    db.SetDatabaseName("TourSetup");
    db.SetDatabaseFileName(target.toStdString());
    db.SetPassword(std::string(kDatabasePassword));
    TABSQuery query;
    query.SetDatabaseName("TourSetup");
    for (const std::string& statement : statements) {
        query.Close();
        query.SetSQLText(statement);
        query.ExecSQL();
    }
    query.Close();
    db.Close();
}

// ---- Pictures ----

// The window manager's frame around `window` on the screen: the ancestor of the window that is a
// child of the root window. Nothing while the manager has not yet framed the window. Qt's own
// frame geometry is no help here: it learns the frame's size some time after the window shows.
std::optional<QRect> ManagerFrame(const QWidget& window) {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr) return std::nullopt;
    xcb_connection_t* connection = x11->connection();
    xcb_window_t frame = static_cast<xcb_window_t>(window.winId());
    for (;;) {
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, frame), nullptr);
        if (tree == nullptr) return std::nullopt;
        const xcb_window_t parent = tree->parent;
        const xcb_window_t root = tree->root;
        std::free(tree);
        if (parent == root) break;
        frame = parent;
    }
    if (frame == static_cast<xcb_window_t>(window.winId())) return std::nullopt;
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, frame), nullptr);
    if (geometry == nullptr) return std::nullopt;
    const int border = geometry->border_width;
    const QRect rect(geometry->x, geometry->y, geometry->width + 2 * border, geometry->height + 2 * border);
    std::free(geometry);
    return rect;
}

// The X server's keyboard focus is on `window`.
bool XFocusOn(const QWidget& window) {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr) return false;
    xcb_connection_t* connection = x11->connection();
    xcb_get_input_focus_reply_t* reply = xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
    if (reply == nullptr) return false;
    const bool focused = reply->focus == static_cast<xcb_window_t>(window.winId());
    std::free(reply);
    return focused;
}

// Saves `window` as the screen shows it: the root window's pixels under the manager's frame.
bool Shoot(QWidget& window, const QDir& folder, const QString& name) {
    if (!QTest::qWaitForWindowExposed(&window, 5000)) {
        Log(QStringLiteral("FAILED %1: window \"%2\" was never exposed").arg(name, window.windowTitle()));
        return false;
    }
    QElapsedTimer framing;
    framing.start();
    while (!ManagerFrame(window) && framing.elapsed() < 5000) QTest::qWait(20);
    if (!ManagerFrame(window)) {
        Log(QStringLiteral("FAILED %1: window \"%2\" got no frame from the window manager").arg(name, window.windowTitle()));
        return false;
    }
    // Frame and contents are drawn by two processes at their own pace: grab until the same place
    // has looked the same for a quarter of a second.
    QScreen* screen = window.screen();
    QRect frame;
    QImage picture;
    int unchanged = 0;
    QElapsedTimer settling;
    settling.start();
    while (unchanged < 5 && settling.elapsed() < 5000) {
        const QRect nextFrame = ManagerFrame(window).value_or(QRect());
        const QRect shown = nextFrame.intersected(screen->geometry());
        if (shown.isEmpty()) {
            Log(QStringLiteral("FAILED %1: window \"%2\" is off the screen").arg(name, window.windowTitle()));
            return false;
        }
        QImage next = screen->grabWindow(0, shown.x(), shown.y(), shown.width(), shown.height()).toImage();
        unchanged = nextFrame == frame && next == picture ? unchanged + 1 : 0;
        frame = nextFrame;
        picture = std::move(next);
        if (unchanged < 5) QTest::qWait(50);
    }
    const bool settled = unchanged >= 5;
    const QString file = folder.filePath(name + QStringLiteral(".png"));
    if (!picture.save(file)) {
        Log(QStringLiteral("FAILED %1: cannot write %2").arg(name, file));
        return false;
    }
    // Which window has the focus shows in the title bars; the log says it in words, as the
    // X server and as Qt see it (they may differ while the window manager withholds the focus).
    const QWidget* active = QApplication::activeWindow();
    const QString focus = QStringLiteral(", X focus: %1, Qt's active window: %2")
                              .arg(XFocusOn(window) ? QStringLiteral("this window") : QStringLiteral("elsewhere"),
                                   active == &window    ? QStringLiteral("this window")
                                   : active != nullptr ? QStringLiteral("\"%1\"").arg(active->windowTitle())
                                                       : QStringLiteral("none"));
    Log(QStringLiteral("saved %1.png: \"%2\", frame %3,%4 %5x%6%7%8%9")
            .arg(name, window.windowTitle())
            .arg(frame.x())
            .arg(frame.y())
            .arg(frame.width())
            .arg(frame.height())
            .arg(screen->geometry().contains(frame) ? QString() : QStringLiteral(" (partly off the screen)"),
                 settled ? QString() : QStringLiteral(" (still changing after 5 s)"), focus));
    return true;
}

// ---- Steps ----

struct TStep {
    QString picture;                     // the picture's name; empty: nothing is saved
    std::function<QWidget*()> due;       // the window once the step is due, else nullptr
    std::function<void(QWidget&)> then;  // after the picture, on the next turn of the event loop
};

// Due when `window` is the active modal window and `ready` holds.
std::function<QWidget*()> Modal(QWidget* window, std::function<bool()> ready = {}) {
    return [window, ready = std::move(ready)]() -> QWidget* {
        const bool due = QApplication::activeModalWidget() == window && window->isVisible() && (!ready || ready());
        return due ? window : nullptr;
    };
}
// Due when the active modal window is of type T (windows made for one showing).
template <typename T>
std::function<QWidget*()> ModalOfType() {
    return []() -> QWidget* {
        auto* window = dynamic_cast<T*>(QApplication::activeModalWidget());
        return window != nullptr && window->isVisible() ? window : nullptr;
    };
}
// Due when no modal window is open and the main window shows an open database.
QWidget* MainWindowAlone() {
    const bool due = QApplication::activeModalWidget() == nullptr && FormMain->isVisible() && FormMain->DatabasePresented();
    return due ? FormMain : nullptr;
}

// The help window once it shows the manual, for a step's picture.
QWidget* VisibleHelpWindow() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* help = qobject_cast<THelpWindow*>(window); help != nullptr && help->isVisible()) return help;
    }
    return nullptr;
}

class TTour {
public:
    TTour(QDir folder, std::deque<TStep> steps) : folder_(std::move(folder)), steps_(std::move(steps)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
        timer_.start(20);
        sinceStep_.start();
    }

    [[nodiscard]] bool Done() const { return steps_.empty(); }

private:
    void Tick() {
        if (steps_.empty()) return;
        if (QWidget* window = steps_.front().due()) {
            TStep step = std::move(steps_.front());
            steps_.pop_front();
            ++taken_;
            if (!step.picture.isEmpty() && !Shoot(*window, folder_, step.picture)) ++failures;
            QTimer::singleShot(0, window, [window, then = std::move(step.then)] { then(*window); });
            sinceStep_.restart();
            unexpectedSince_.invalidate();
            return;
        }
        HandleUnexpected();
        if (sinceStep_.elapsed() > 30000) {
            const QWidget* modal = QApplication::activeModalWidget();
            Fail(QStringLiteral("step %1 (%2) never came due (active modal window: \"%3\"); giving up")
                     .arg(taken_ + 1)
                     .arg(steps_.front().picture.isEmpty() ? QStringLiteral("no picture") : steps_.front().picture,
                          modal != nullptr ? modal->windowTitle() : QStringLiteral("none")));
            // Nested modal loops cannot be unwound from here; the picture check of the script
            // names what is missing.
            std::_Exit(1);
        }
    }

    // A message box or dialog no step waits for: saved, named in the log and closed after 2 s.
    void HandleUnexpected() {
        QWidget* modal = QApplication::activeModalWidget();
        const bool programWindow = modal == FormDatabase || modal == FormMeldung || modal == FormErrors ||
                                   modal == FormQUV || modal == FormGetNames || modal == FormTemplates ||
                                   modal == FormEditTemplate;
        if (modal == nullptr || !modal->isVisible() || programWindow) {
            unexpectedSince_.invalidate();
            return;
        }
        if (!unexpectedSince_.isValid()) unexpectedSince_.start();
        if (unexpectedSince_.elapsed() < 2000) return;
        const QString name = QStringLiteral("unexpected-%1").arg(++unexpected_);
        (void)Shoot(*modal, folder_, name);
        const auto* box = qobject_cast<QMessageBox*>(modal);
        Fail(QStringLiteral("unexpected window \"%1\"%2").arg(modal->windowTitle(), box != nullptr ? ": " + box->text() : QString()));
        if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            dialog->reject();
        } else {
            modal->close();
        }
        unexpectedSince_.invalidate();
    }

    QDir folder_;
    std::deque<TStep> steps_;
    QTimer timer_;
    QElapsedTimer sinceStep_;
    QElapsedTimer unexpectedSince_;
    int taken_ = 0;
    int unexpected_ = 0;
};

// Runs a menu command of `window` as a click on its menu item does.
void Trigger(QWidget& window, const char* actionName) {
    auto* action = window.findChild<QAction*>(QString::fromLatin1(actionName));
    if (action == nullptr || !action->isEnabled()) {
        Fail(QStringLiteral("no enabled menu command %1 in \"%2\"").arg(QString::fromLatin1(actionName), window.windowTitle()));
        return;
    }
    action->trigger();
}

void Reject(QWidget& window) { static_cast<QDialog&>(window).reject(); }

// Presses the button with this text in a message box.
void Press(QWidget& window, const QString& text) {
    auto& box = static_cast<QMessageBox&>(window);
    for (QAbstractButton* button : box.buttons()) {
        if (button->text() == text) {
            button->click();
            return;
        }
    }
    Fail(QStringLiteral("no button \"%1\" in \"%2\"").arg(text, box.text()));
    box.reject();
}

// The walk through the windows, in the order a school and an organiser meet them.
std::deque<TStep> Walk() {
    std::deque<TStep> steps;
    // The start-up has run its timer: open the school's database as "Datei öffnen" does.
    steps.push_back({{}, [] { return FormMain->StartTimer() == nullptr && FormMain->isVisible() ? FormMain : nullptr; },
                     [](QWidget& w) { Trigger(w, "Datenbankffnen1"); }});
    steps.push_back({QStringLiteral("registration-list"),
                     Modal(FormDatabase, [] { return FormDatabase->LbId().text().size() >= 2; }),
                     [](QWidget&) { RunGuarded([] { FormDatabase->SBNameEditClick(); }); }});
    // A registration with faults: no name, and a year of birth the class does not take; a third
    // individual discipline beside the relay puts its starts over their limit (a warning, red in
    // the line under the disciplines).
    steps.push_back({{}, Modal(FormMeldung), [](QWidget&) {
                         FormMeldung->EdName().clear();
                         FormMeldung->EdJahrgang().setText(QStringLiteral("2008"));
                         QComboBox& third = FormMeldung->CBDisz3();
                         third.setCurrentIndex(third.findText(QStringLiteral("Ballwurf")));
                     }});
    steps.push_back({QStringLiteral("entry-form-faults"), Modal(FormMeldung, [] { return FormMeldung->Faults().size() >= 2; }),
                     [](QWidget&) { FormMeldung->SBErrorClick(); }});
    steps.push_back({QStringLiteral("entry-form-error-list"), Modal(FormErrors), Reject});
    steps.push_back({{}, Modal(FormMeldung), [](QWidget&) { FormMeldung->BBAbort().click(); }});
    steps.push_back({{}, Modal(FormDatabase), [](QWidget& w) { Trigger(w, "Meldungenprfen1"); }});
    steps.push_back({QStringLiteral("check-window"),
                     [] {
                         const std::vector<TCheckRow> rows = FormCheck->Rows();
                         const bool done = !rows.empty() && rows.back().aktion == "Gesamt";
                         return done && FormCheck->isVisible() && QApplication::activeModalWidget() == FormDatabase
                                    ? static_cast<QWidget*>(FormCheck)
                                    : nullptr;
                     },
                     [](QWidget& w) { w.close(); }});
    // F1 in the list window: the manual at the list window's topic, beside the modal list.
    steps.push_back({{}, Modal(FormDatabase, [] { return !FormCheck->isVisible(); }),
                     [](QWidget& w) { Trigger(w, "Hilfe2"); }});
    steps.push_back({QStringLiteral("help-list-window"), VisibleHelpWindow, [](QWidget& w) { w.close(); }});
    steps.push_back({{}, Modal(FormDatabase, [] { return VisibleHelpWindow() == nullptr; }),
                     [](QWidget& w) { Trigger(w, "Meldungenausdrucken1"); }});
    steps.push_back({QStringLiteral("print-preview"), ModalOfType<QPrintPreviewDialog>(), Reject});
    steps.push_back({{}, Modal(FormDatabase), [](QWidget& w) { Trigger(w, "nachQUV1"); }});
    steps.push_back({QStringLiteral("quv-preview"), Modal(FormQUV, [] { return FormQUV->Lines().size() == std::size(kAthletes); }),
                     Reject});
    steps.push_back({{}, Modal(FormDatabase), [](QWidget& w) { Trigger(w, "Meldungenimportieren1"); }});
    steps.push_back({QStringLiteral("import-question"), ModalOfType<QMessageBox>(),
                     [](QWidget& w) { Press(w, QStringLiteral("&Ja")); }});
    steps.push_back({{}, Modal(FormGetNames, [] {
                         const QAbstractItemModel* model = FormGetNames->DBGLeft().model();
                         return model != nullptr && model->rowCount() == static_cast<int>(std::size(kEarlierAthletes));
                     }),
                     [](QWidget&) { FormGetNames->SBAllToRightClick(); }});
    // "Neue Einträge nach rechts übernommen."
    steps.push_back({{}, ModalOfType<QMessageBox>(), [](QWidget& w) { Press(w, QStringLiteral("OK")); }});
    steps.push_back({QStringLiteral("take-over"),
                     Modal(FormGetNames,
                           [] { return FormGetNames->LVRight().topLevelItemCount() > 0 && FormGetNames->BBOk().isEnabled(); }),
                     [](QWidget&) { FormGetNames->BBAbort().click(); }});
    steps.push_back({{}, Modal(FormDatabase), [](QWidget& w) { Trigger(w, "Schuelerliste1"); }});
    steps.push_back({QStringLiteral("roster-preview"), ModalOfType<TFormRoster>(),
                     [](QWidget& w) { static_cast<TFormRoster&>(w).BBAbort().click(); }});
    steps.push_back({{}, Modal(FormDatabase), [](QWidget& w) { w.close(); }});
    steps.push_back({QStringLiteral("main-window"), MainWindowAlone,
                     [](QWidget&) { RunGuarded([] { FormMain->ber1Click(); }); }});
    steps.push_back({QStringLiteral("about-box"), ModalOfType<TAboutBox>(),
                     [](QWidget& w) { static_cast<QDialog&>(w).accept(); }});
    steps.push_back({{}, MainWindowAlone, [](QWidget& w) { Trigger(w, "Hilfe2"); }});
    steps.push_back({QStringLiteral("help-main-window"), VisibleHelpWindow, [](QWidget& w) { w.close(); }});
    // The organiser's command: a new template from the current one; the editor is left with
    // Abbrechen, so the copy goes again.
    steps.push_back({{}, MainWindowAlone, [](QWidget& w) { Trigger(w, "neuausaktuellemTemplateerstellen1"); }});
    steps.push_back({QStringLiteral("template-catalogue"),
                     Modal(FormTemplates, [] { return !FormTemplates->SelectedTemplatePath().isEmpty(); }),
                     [](QWidget&) { FormTemplates->BBOk().click(); }});
    steps.push_back({QStringLiteral("template-editor"), Modal(FormEditTemplate),
                     [](QWidget&) { FormEditTemplate->BBAbort().click(); }});
    steps.push_back({{}, MainWindowAlone, [](QWidget& w) { w.close(); }});
    return steps;
}

int RunTour(const QDir& pictures, const QString& templatesFolder) {
    QTemporaryDir work;
    if (!work.isValid()) throw std::runtime_error("no temporary folder");
    (void)SetTemplatesFolder(templatesFolder);
    // The manual is built beside the templates, in the build root.
    (void)SetManualFolder(QDir(templatesFolder).filePath(QStringLiteral("../Handbuch")));
    TApplicationObjects objects({QStringLiteral("/ADMIN")});

    // The school's database comes from the template the catalogue offers first, as a new one does.
    FormMain->FillTemplateCatalogue();
    const QString templatePath = FormTemplates->SelectedTemplatePath();
    if (templatePath.isEmpty()) throw std::runtime_error("no template in " + templatesFolder.toStdString());
    Log(QStringLiteral("template: ") + templatePath);
    const QString school = QDir(work.path()).filePath(QStringLiteral("Lindenhof.abs"));
    const QString earlier = QDir(work.path()).filePath(QStringLiteral("Lindenhof_Vorjahr.abs"));
    MakeRegistrationDatabase(templatePath, school, SchoolStatements(kAthletes));
    MakeRegistrationDatabase(templatePath, earlier, SchoolStatements(kEarlierAthletes));
    const QString roster = QDir(work.path()).filePath(QStringLiteral("Schuelerliste.csv"));
    WriteRosterList(roster);

    // The file dialogs are answered by their titles; a dialog the tour does not know is cancelled.
    const std::map<QString, QString> answers{
        {QStringLiteral("Existierende Datenbank öffnen und bearbeiten ..."), school},
        {QStringLiteral("Existierende Datenbank einlesen ..."), earlier},
        {QStringLiteral("Schülerliste (CSV) einlesen ..."), roster},
        {QStringLiteral("Neues Template erzeugen und speichern als ..."), QDir(work.path()).filePath(QStringLiteral("Neu.wbs"))},
    };
    (void)TFileDialog::SetRunner([&answers](const TFileDialog& dialog) -> std::optional<QString> {
        const auto answer = answers.find(dialog.Title());
        if (answer != answers.end()) return answer->second;
        Fail(QStringLiteral("unexpected file dialog \"%1\"").arg(dialog.Title()));
        return std::nullopt;
    });

    TTour tour(pictures, Walk());
    FormMain->show();
    (void)QApplication::exec();
    (void)TFileDialog::SetRunner(nullptr);
    if (!tour.Done()) Fail(QStringLiteral("the program ended before the tour did"));
    return failures == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() != 3) {
        std::fprintf(stderr, "usage: %s <picture folder> <templates folder>\n", argv[0]);
        return 2;
    }
    const QDir pictures(arguments[1]);
    if (!pictures.exists() && !QDir().mkpath(pictures.path())) {
        std::fprintf(stderr, "cannot make %s\n", arguments[1].toUtf8().constData());
        return 2;
    }
    try {
        return RunTour(pictures, arguments[2]);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "screenshot tour: %s\n", failure.what());
        return 2;
    }
}

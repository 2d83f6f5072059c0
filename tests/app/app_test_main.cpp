// GoogleTest main for the application's tests: widgets need a QApplication, which runs on the
// offscreen platform unless the environment names another one.
#include "app/Platform.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Nothing of the machine's user may leak in or be written: a home of the run's own, with
    // its own settings, data and runtime folders (the single-instance lock lives there).
    const QTemporaryDir home;
    if (home.isValid()) {
        qputenv("HOME", home.path().toLocal8Bit());
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
            const QString folder = home.filePath(QString::fromLatin1(name));
            QDir().mkpath(folder);
            QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            qputenv(name, folder.toLocal8Bit());
        }
    }
    // Dates and times the tests compare are those of one zone, whatever the machine's.
    if (qEnvironmentVariableIsEmpty("TZ")) qputenv("TZ", "Europe/Berlin");
    QApplication application(argc, argv);
    // Tests close windows without a running event loop; nothing should end the program.
    QApplication::setQuitOnLastWindowClosed(false);
    // The program sets its date and time formats before anything else; so does every test
    // process, whichever single test it runs.
    kova::app::SetApplicationFormats();
    // What the main window stores per user at start and close stays in this run's own folder.
    const QTemporaryDir settings;
    if (settings.isValid()) QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include "app/Platform.h"

#include "engine/core/FormatSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <utility>

namespace kova::app {

namespace {

QString& RedirectedTemplatesFolder() {
    static QString folder;
    return folder;
}

QString& RedirectedManualFolder() {
    static QString folder;
    return folder;
}

QString& RedirectedHelpFile() {
    static QString file;
    return file;
}

// Data installed with the program lives in <prefix>/share/kovameldungen while the program is in
// <prefix>/bin; a program folder that holds the data itself (build tree, copied folder) wins.
QString BesideOrInstalled(const QString& programDir, const QString& name) {
    const QDir dir(programDir);
    const QString beside = dir.filePath(name);
    if (QFileInfo(beside).isDir()) return beside + QChar(u'/');
    const QString installed = QDir::cleanPath(dir.filePath(QStringLiteral("../share/kovameldungen/") + name));
    if (QFileInfo(installed).isDir()) return installed + QChar(u'/');
    return QString();
}

} // namespace

QString TemplatesFolder() {
    const QString& redirected = RedirectedTemplatesFolder();
    if (!redirected.isEmpty()) return redirected;
    return TemplatesFolderFor(QCoreApplication::applicationDirPath());
}

QString TemplatesFolderFor(const QString& programDir) {
    const QString found = BesideOrInstalled(programDir, QStringLiteral("Vorlagen"));
    return found.isEmpty() ? QDir(programDir).filePath(QStringLiteral("Vorlagen")) + QChar(u'/') : found;
}

QString UserTemplatesFolder() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(QStringLiteral("Vorlagen")) +
           QChar(u'/');
}

QString WritableTemplatesFolder() {
    const QString folder = TemplatesFolder();
    if (!RedirectedTemplatesFolder().isEmpty()) return folder;
    const QFileInfo info(folder);
    return info.isDir() && info.isWritable() ? folder : UserTemplatesFolder();
}

QStringList TemplateFolders() {
    QStringList folders{TemplatesFolder()};
    if (!RedirectedTemplatesFolder().isEmpty()) return folders;
    const QString user = UserTemplatesFolder();
    if (QDir::cleanPath(user) != QDir::cleanPath(folders.front())) folders << user;
    return folders;
}

QString ManualFile() {
    const QString& redirected = RedirectedManualFolder();
    if (!redirected.isEmpty()) {
        const QString page = QDir(redirected).filePath(QStringLiteral("index.html"));
        return QFileInfo(page).isFile() ? page : QString();
    }
    return ManualFileFor(QCoreApplication::applicationDirPath());
}

QString ManualFileFor(const QString& programDir) {
    const QString folder = BesideOrInstalled(programDir, QStringLiteral("Handbuch"));
    if (folder.isEmpty()) return QString();
    const QString page = folder + QStringLiteral("index.html");
    return QFileInfo(page).isFile() ? page : QString();
}

QString SetManualFolder(QString folder) { return std::exchange(RedirectedManualFolder(), std::move(folder)); }

QString SetTemplatesFolder(QString folder) {
    if (!folder.isEmpty() && !folder.endsWith(QChar(u'/'))) folder += QChar(u'/');
    return std::exchange(RedirectedTemplatesFolder(), std::move(folder));
}

QString InitialFolder() { return QDir::homePath(); }

QString HelpFileName() {
    const QString& redirected = RedirectedHelpFile();
    return redirected.isEmpty() ? HelpFileNameFor(QCoreApplication::applicationFilePath()) : redirected;
}

QString SetHelpFileName(QString file) { return std::exchange(RedirectedHelpFile(), std::move(file)); }

QString HelpFileNameFor(const QString& programPath) {
    const QFileInfo info(programPath);
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(QChar(u'.'));
    const QString base = dot > 0 ? name.left(dot) : name;
    const QString dir = info.path();
    return (dir.isEmpty() || dir == QStringLiteral(".") ? QString() : dir + QChar(u'/')) + base + QStringLiteral(".chm");
}

void SetApplicationFormats() {
    TFormatSettings settings = *GetFormatSettings();
    settings.ShortDateFormat = "dd.mm.yyyy";
    settings.DateSeparator = '.';
    settings.ShortTimeFormat = "hh:nn";
    settings.TimeSeparator = ':';
    SetFormatSettings(std::move(settings));
}

} // namespace kova::app

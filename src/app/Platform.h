// Where the program finds its files on this platform, and the process-wide text formats.
#pragma once

#include <QString>
#include <QStringList>

namespace kova::app {

// The folder of competition templates, with a trailing "/": "Vorlagen" beside the executable
// (the build tree, a copied program folder) when it exists, else the installed
// "../share/kovameldungen/Vorlagen" relative to the executable when that exists, else the one
// beside the executable (named in the messages about a missing template).
[[nodiscard]] QString TemplatesFolder();
// The same lookup for any folder of the executable (kept apart for tests).
[[nodiscard]] QString TemplatesFolderFor(const QString& programDir);
// Where templates the organiser makes go: the templates folder when the user may write into it,
// else the user's own "Vorlagen" in the per-user data folder (created on demand by the writer).
// A redirected templates folder (tests) is returned as it is.
[[nodiscard]] QString WritableTemplatesFolder();
// The user's own templates folder in the per-user data folder, with a trailing "/".
[[nodiscard]] QString UserTemplatesFolder();
// Every folder the template catalogue lists: the templates folder, then the user's own folder
// when it is another one. A redirected templates folder (tests) is listed alone.
[[nodiscard]] QStringList TemplateFolders();
// Points TemplatesFolder at another folder (a trailing "/" is added when missing); an empty text
// goes back to the folder beside the executable. Returns the folder set before (empty: none).
// The program never redirects it; tests and benchmarks use their own folders of templates.
QString SetTemplatesFolder(QString folder);
// The folder a file dialog starts in when nothing else is known: the user's home folder.
[[nodiscard]] QString InitialFolder();
// The manual's start page (index.html in "Handbuch" beside the executable, else in the installed
// "../share/kovameldungen/Handbuch"); empty when neither exists.
[[nodiscard]] QString ManualFile();
// The same lookup for any folder of the executable (kept apart for tests).
[[nodiscard]] QString ManualFileFor(const QString& programDir);
// Points ManualFile at another folder's index.html (tests); an empty text goes back to the
// lookup beside the executable. Returns the folder set before.
QString SetManualFolder(QString folder);
// The help file: the program's path with its extension (if any) replaced by ".chm".
[[nodiscard]] QString HelpFileName();
// The same rule for any program path (kept apart for tests).
[[nodiscard]] QString HelpFileNameFor(const QString& programPath);
// Points HelpFileName at another file (tests, which run in parallel processes beside one
// program file); an empty text goes back to the rule. Returns the file set before.
QString SetHelpFileName(QString file);

// Sets the process's short date format "dd.mm.yyyy" (date separator ".") and short time format
// "hh:nn" (time separator ":") in the engine's format settings; the long time format stays as
// the locale gives it. Every date or time the program writes or reads as text uses them.
void SetApplicationFormats();

} // namespace kova::app

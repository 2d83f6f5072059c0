// The roster import at the organisers' console:
//
//   kova-meldungen roster LIST.csv --into FILE.abs [--dry-run]
//
// prints the preview of the pupil list LIST.csv against the registration database FILE.abs as
// TAB-separated lines (a caption line, then one line per row: Zeile, Übernehmen ("ja"/"nein"),
// Name, Vorname, Jahrgang, Geschlecht, Klasse, AK, Hinweis), and without --dry-run adds the rows
// without faults. A dry run opens the database read-only and leaves it as it was.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace kova::app {

// `arguments` without the command word. Returns 0 when no row had a fault, 1 when a row had one
// (or the list has no column for a name or year), 2 when the call was wrong or a file could not be
// read or written (message on `err`).
[[nodiscard]] int RunRosterCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

} // namespace kova::app

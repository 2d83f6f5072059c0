// A school's pupil list as spreadsheet programs and school office software save it (CSV), read
// into registrations: the bytes are decoded (UTF-8 with or without BOM, else Windows-1252), the
// separator found (";", "," or TAB), the fields split by libcsv, the header's columns matched to
// the fields a registration needs, and each row judged: which age class it would get and what
// keeps it from being added.
//
// Nothing here knows the database or widgets: what the judgement needs of the database (the
// competition year, the class rule, who is entered already) comes in a TRosterContext, so the
// import window and the console command show the same rows with the same words.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kova::app {

enum class TRosterEncoding { Utf8, Windows1252 };

// The file as a table of UTF-8 texts.
struct TRosterTable {
    TRosterEncoding encoding = TRosterEncoding::Utf8;
    bool bom = false;
    char separator = ';';
    std::vector<std::string> header;
    // The data rows in file order, each with as many fields as its record had; records whose
    // fields are all blank (the empty rows spreadsheets leave at the end) are left out.
    struct TRow {
        int line = 0;  // the record's number in the file, the header being 1
        std::vector<std::string> fields;
    };
    std::vector<TRow> rows;
};

// Reads a whole CSV file. Any bytes give a table (an empty file one without header and rows);
// only a parser that runs out of memory raises std::runtime_error.
[[nodiscard]] TRosterTable ParseRoster(std::string_view bytes);

// The fields of a registration a column can hold.
enum class TRosterField : int { Name = 0, Vorname, Jahrgang, Geburtsdatum, Geschlecht, Klasse };
inline constexpr int kRosterFieldCount = 6;

// The German caption of a field, as the mapping and the preview show it.
[[nodiscard]] std::string_view RosterFieldCaption(TRosterField field) noexcept;

// Which column (0-based) holds each field; -1 for none.
struct TRosterMapping {
    std::array<int, kRosterFieldCount> columns{-1, -1, -1, -1, -1, -1};

    [[nodiscard]] int& operator[](TRosterField field) noexcept { return columns[static_cast<int>(field)]; }
    [[nodiscard]] int operator[](TRosterField field) const noexcept { return columns[static_cast<int>(field)]; }
};

// Matches header captions by name, without regard to letter case, blanks, dots, hyphens and
// underscores: Name/Nachname/Familienname, Vorname/Rufname, Jahrgang/Geburtsjahr/Jg,
// Geburtsdatum/Geboren/Geb.-Datum, Geschlecht/m/w/m/w/d/Sex, Klasse. Each column serves one field;
// the first matching column wins.
[[nodiscard]] TRosterMapping GuessMapping(const std::vector<std::string>& header);

// What the judgement needs to know of the working database.
struct TRosterContext {
    // The year ages refer to.
    int competitionYear = 0;
    // The code of the class proposed for sex letter ("m", "w" or "d") and year of birth; empty
    // when no class fits.
    std::function<std::string(std::string_view sex, std::string_view year)> proposeClass;
    // DuplicateKey → "Vorname Name (Jahrgang)" of each registration in the working database.
    std::map<std::string, std::string> known;
};

// One row of the preview.
struct TRosterEntry {
    int line = 0;
    std::string name;
    std::string vorname;
    std::string jahrgang;    // four digits when the row has a year; else the text as found
    std::string geschlecht;  // "m", "w", "d", or the text as found
    std::string klasse;      // the school class, shown only: registrations have no column for it
    std::string classCode;   // proposed age class; empty for none
    std::vector<std::string> faults;  // in words, German
    // A fault that makes the row impossible to store (no name, no year, a character the file
    // cannot hold); such a row cannot be checked. A double or an unknown sex only unchecks it.
    bool blocked = false;
    bool checked = false;

    [[nodiscard]] std::string FaultText() const;  // the faults joined by "; "
};

// Judges every row of `table` read through `mapping`. A row is checked when it has no fault.
// Doubles are found against `context.known` and against the rows above in the list.
[[nodiscard]] std::vector<TRosterEntry> JudgeRoster(const TRosterTable& table, const TRosterMapping& mapping,
                                                    const TRosterContext& context);

// The year of a birth date "d.m.yyyy" (one or two digits for day and month, a real calendar
// day); nothing for any other text.
[[nodiscard]] std::optional<int> YearOfBirthDate(std::string_view text);

} // namespace kova::app

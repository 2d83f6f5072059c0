#include "import/RosterList.h"

#include "engine/core/TextCodec.h"
#include "model/CompetitionRules.h"
#include "model/HexBin.h"

#include <csv.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <memory>
#include <stdexcept>

namespace kova::app {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Whether `bytes` is well-formed UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF).
// A Windows-1252 file with umlauts almost never is, which is what tells the two apart.
[[nodiscard]] bool IsUtf8(std::string_view bytes) noexcept {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        int more = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (c < 0x80) {
            ++i;
            continue;
        }
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            if (c == 0xE0) low = 0xA0;
            if (c == 0xED) high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            if (c == 0xF0) low = 0x90;
            if (c == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        if (i + static_cast<std::size_t>(more) >= bytes.size()) return false;
        for (int k = 1; k <= more; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(k)]);
            const unsigned char lo = k == 1 ? low : 0x80;
            const unsigned char hi = k == 1 ? high : 0xBF;
            if (next < lo || next > hi) return false;
        }
        i += static_cast<std::size_t>(more) + 1;
    }
    return true;
}

// The separator of the first record: the most frequent of ";", TAB and "," outside quotes there.
// On a tie ";" wins over TAB over ",", since German spreadsheets save with ";" and a "," may be
// part of a name.
[[nodiscard]] char DetectSeparator(std::string_view text) noexcept {
    int semicolons = 0;
    int tabs = 0;
    int commas = 0;
    bool quoted = false;
    for (const char c : text) {
        if (c == '"') quoted = !quoted;
        if (quoted) continue;
        if (c == '\n' || c == '\r') break;
        if (c == ';') ++semicolons;
        if (c == '\t') ++tabs;
        if (c == ',') ++commas;
    }
    if (semicolons >= tabs && semicolons >= commas && semicolons > 0) return ';';
    if (tabs >= commas && tabs > 0) return '\t';
    if (commas > 0) return ',';
    return ';';
}

[[nodiscard]] std::string Trimmed(std::string_view text) { return THexBin::TrimBlanks(text); }

[[nodiscard]] bool IsBlank(const std::vector<std::string>& fields) {
    return std::all_of(fields.begin(), fields.end(), [](const std::string& f) { return Trimmed(f).empty(); });
}

// Collects libcsv's callbacks into the table.
struct TCollector {
    TRosterTable& table;
    std::vector<std::string> fields;
    int records = 0;

    void EndRecord() {
        ++records;
        if (records == 1) {
            table.header = std::move(fields);
        } else if (!IsBlank(fields)) {
            table.rows.push_back({records, std::move(fields)});
        }
        fields.clear();
    }
};

void OnField(void* data, std::size_t size, void* context) {
    auto& collector = *static_cast<TCollector*>(context);
    collector.fields.emplace_back(data == nullptr ? "" : std::string(static_cast<const char*>(data), size));
}

void OnRecord(int /*terminator*/, void* context) { static_cast<TCollector*>(context)->EndRecord(); }

// With TAB as the separator, a TAB must not count as blank around a field (libcsv's default),
// or empty fields would vanish into the separators.
int IsSpaceOnly(unsigned char c) { return c == ' ' ? 1 : 0; }

// A header caption reduced to what tells the columns apart.
[[nodiscard]] std::string CaptionKey(std::string_view caption) {
    std::string key;
    for (const char c : caption) {
        if (c == ' ' || c == '.' || c == '-' || c == '_' || c == '/' || c == '\t') continue;
        key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return key;
}

struct TAlias {
    TRosterField field;
    std::string_view key;
};

constexpr TAlias kAliases[] = {
    {TRosterField::Name, "name"},
    {TRosterField::Name, "nachname"},
    {TRosterField::Name, "familienname"},
    {TRosterField::Vorname, "vorname"},
    {TRosterField::Vorname, "rufname"},
    {TRosterField::Jahrgang, "jahrgang"},
    {TRosterField::Jahrgang, "geburtsjahr"},
    {TRosterField::Jahrgang, "jg"},
    {TRosterField::Geburtsdatum, "geburtsdatum"},
    {TRosterField::Geburtsdatum, "geboren"},
    {TRosterField::Geburtsdatum, "gebdatum"},
    {TRosterField::Geschlecht, "geschlecht"},
    {TRosterField::Geschlecht, "mw"},
    {TRosterField::Geschlecht, "mwd"},
    {TRosterField::Geschlecht, "sex"},
    {TRosterField::Klasse, "klasse"},
};

[[nodiscard]] std::string Field(const TRosterTable::TRow& row, int column) {
    if (column < 0 || static_cast<std::size_t>(column) >= row.fields.size()) return {};
    return Trimmed(row.fields[static_cast<std::size_t>(column)]);
}

[[nodiscard]] std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// "m", "w" or "d" for the ways office software writes a sex; empty for anything else.
[[nodiscard]] std::string SexLetter(std::string_view text) {
    const std::string lower = Lower(text);
    for (const std::string_view m : {"m", "männlich", "maennlich", "männl", "junge"}) {
        if (lower == m) return "m";
    }
    for (const std::string_view w : {"w", "weiblich", "weibl", "mädchen", "maedchen"}) {
        if (lower == w) return "w";
    }
    for (const std::string_view d : {"d", "divers"}) {
        if (lower == d) return "d";
    }
    return {};
}

[[nodiscard]] std::optional<int> Digits(std::string_view text) {
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

[[nodiscard]] std::string Quoted(std::string_view text) { return "„" + std::string(text) + "“"; }

} // namespace

TRosterTable ParseRoster(std::string_view bytes) {
    TRosterTable table;
    if (bytes.substr(0, kBom.size()) == kBom) {
        table.bom = true;
        bytes.remove_prefix(kBom.size());
    }
    std::string text;
    if (table.bom || IsUtf8(bytes)) {
        table.encoding = TRosterEncoding::Utf8;
        text.assign(bytes);
    } else {
        table.encoding = TRosterEncoding::Windows1252;
        text = Cp1252ToUtf8(bytes);
    }
    table.separator = DetectSeparator(text);

    csv_parser parser{};
    if (csv_init(&parser, 0) != 0) throw std::runtime_error("Die Liste kann nicht gelesen werden: kein Speicher");
    const std::unique_ptr<csv_parser, void (*)(csv_parser*)> release(&parser, csv_free);
    csv_set_delim(&parser, static_cast<unsigned char>(table.separator));
    if (table.separator == '\t') csv_set_space_func(&parser, IsSpaceOnly);
    TCollector collector{table, {}, 0};
    // Without CSV_STRICT, libcsv takes a stray quote inside an unquoted field as a character and
    // a quote left open at the end as closed, which is what spreadsheets make of such files too;
    // what is left to fail is memory for a field.
    if (csv_parse(&parser, text.data(), text.size(), OnField, OnRecord, &collector) != text.size() ||
        csv_fini(&parser, OnField, OnRecord, &collector) != 0) {
        throw std::runtime_error(std::string("Die Liste kann nicht gelesen werden: ") +
                                 csv_strerror(csv_error(&parser)));
    }
    return table;
}

std::string_view RosterFieldCaption(TRosterField field) noexcept {
    switch (field) {
    case TRosterField::Name: return "Name";
    case TRosterField::Vorname: return "Vorname";
    case TRosterField::Jahrgang: return "Jahrgang";
    case TRosterField::Geburtsdatum: return "Geburtsdatum";
    case TRosterField::Geschlecht: return "Geschlecht";
    case TRosterField::Klasse: return "Klasse";
    }
    return {};
}

TRosterMapping GuessMapping(const std::vector<std::string>& header) {
    TRosterMapping mapping;
    std::vector<bool> used(header.size(), false);
    for (const TAlias& alias : kAliases) {
        if (mapping[alias.field] >= 0) continue;
        for (std::size_t column = 0; column < header.size(); ++column) {
            if (!used[column] && CaptionKey(header[column]) == alias.key) {
                mapping[alias.field] = static_cast<int>(column);
                used[column] = true;
                break;
            }
        }
    }
    return mapping;
}

std::optional<int> YearOfBirthDate(std::string_view text) {
    const std::size_t first = text.find('.');
    const std::size_t second = first == std::string_view::npos ? first : text.find('.', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    const std::string_view dayText = text.substr(0, first);
    const std::string_view monthText = text.substr(first + 1, second - first - 1);
    const std::string_view yearText = text.substr(second + 1);
    if (dayText.size() > 2 || monthText.size() > 2 || yearText.size() != 4) return std::nullopt;
    const std::optional<int> day = Digits(dayText);
    const std::optional<int> month = Digits(monthText);
    const std::optional<int> year = Digits(yearText);
    if (!day || !month || !year || *month < 1 || *month > 12 || *day < 1) return std::nullopt;
    constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (*year % 4 == 0 && *year % 100 != 0) || *year % 400 == 0;
    const int days = kDays[*month - 1] + (*month == 2 && leap ? 1 : 0);
    if (*day > days) return std::nullopt;
    return year;
}

std::string TRosterEntry::FaultText() const {
    std::string text;
    for (const std::string& fault : faults) {
        if (!text.empty()) text += "; ";
        text += fault;
    }
    return text;
}

std::vector<TRosterEntry> JudgeRoster(const TRosterTable& table, const TRosterMapping& mapping,
                                      const TRosterContext& context) {
    std::vector<TRosterEntry> entries;
    entries.reserve(table.rows.size());
    std::map<std::string, int> listed;  // DuplicateKey → line of the first row with it
    const int latest = context.competitionYear;
    const int earliest = latest - 100;
    for (const TRosterTable::TRow& row : table.rows) {
        TRosterEntry entry;
        entry.line = row.line;
        entry.name = Field(row, mapping[TRosterField::Name]);
        entry.vorname = Field(row, mapping[TRosterField::Vorname]);
        entry.klasse = Field(row, mapping[TRosterField::Klasse]);
        const auto block = [&entry](std::string fault) {
            entry.faults.push_back(std::move(fault));
            entry.blocked = true;
        };

        if (entry.name.empty()) block("Name fehlt");
        if (entry.vorname.empty()) block("Vorname fehlt");
        for (const auto& [caption, text] : {std::pair{"Name", &entry.name}, std::pair{"Vorname", &entry.vorname}}) {
            if (const std::optional<std::string> bad = FirstUnstorableCharacter(*text)) {
                block(std::string(caption) + " enthält " + Quoted(*bad) + ", das die Datei nicht speichern kann");
            }
        }

        // A year column wins; the birth date serves when the row has no year.
        std::optional<int> year;
        const std::string yearText = Field(row, mapping[TRosterField::Jahrgang]);
        const std::string dateText = Field(row, mapping[TRosterField::Geburtsdatum]);
        if (!yearText.empty()) {
            entry.jahrgang = yearText;
            year = yearText.size() == 4 ? Digits(yearText) : std::nullopt;
            if (!year) block("Jahrgang " + Quoted(yearText) + " ist kein Jahr");
        } else if (!dateText.empty()) {
            entry.jahrgang = dateText;
            year = YearOfBirthDate(dateText);
            if (!year) block("Geburtsdatum " + Quoted(dateText) + " ist kein Datum TT.MM.JJJJ");
        } else {
            block("Jahrgang fehlt");
        }
        if (year && (*year < earliest || *year > latest)) {
            block("Jahrgang " + std::to_string(*year) + " liegt nicht zwischen " + std::to_string(earliest) + " und " +
                  std::to_string(latest));
            year.reset();
        }
        if (year) entry.jahrgang = std::to_string(*year);

        const std::string sexText = Field(row, mapping[TRosterField::Geschlecht]);
        const std::string sex = SexLetter(sexText);
        entry.geschlecht = sex.empty() ? sexText : sex;
        if (sexText.empty()) {
            entry.faults.emplace_back("Geschlecht fehlt");
        } else if (sex.empty()) {
            entry.faults.push_back("Geschlecht " + Quoted(sexText) + " ist nicht m, w oder d");
        }

        if (year && !sex.empty() && context.proposeClass) entry.classCode = context.proposeClass(sex, entry.jahrgang);

        if (year && !entry.name.empty()) {
            const std::string key = DuplicateKey(entry.name, entry.vorname, entry.jahrgang);
            if (const auto known = context.known.find(key); known != context.known.end()) {
                entry.faults.push_back("bereits in der Datenbank: " + known->second);
            } else if (const auto above = listed.find(key); above != listed.end()) {
                entry.faults.push_back("doppelt in der Liste (Zeile " + std::to_string(above->second) + ")");
            } else {
                listed.emplace(key, entry.line);
            }
        }
        entry.checked = entry.faults.empty();
        entries.push_back(std::move(entry));
    }
    return entries;
}

} // namespace kova::app

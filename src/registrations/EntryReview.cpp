#include "registrations/EntryReview.h"

#include "engine/api/ABSQuery.h"
#include "model/TalmirMySQLTools.h"

namespace kova::app {
namespace {

// Blanks alone are no name: such rows (a new registration before its first save) are nobody's double.
bool HasName(std::string_view name, std::string_view vorname) {
    for (const std::string_view part : {name, vorname}) {
        for (const char c : part) {
            if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return true;
        }
    }
    return false;
}

// A discipline text that is a start: the same rule for displayed names and stored codes.
bool Starts(std::string_view text) { return !IsNoDiscipline(text); }

std::string Plural(int count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

} // namespace

TEntryReview ReviewEntry(const TTalmirMySQLTools& tools, TABSQuery& query, const TEntryDraft& draft,
                         const TCompetitionLimits& limits) {
    TEntryReview review;
    int einzel = 0;
    for (const std::string& discipline : draft.disciplines) einzel += Starts(discipline) ? 1 : 0;
    const bool relay = Starts(draft.relay);
    review.einzel = {einzel, limits.maxEinzelDiszPerName};
    review.staffel = {relay ? 1 : 0, limits.maxStaffelPerName};
    review.together = {einzel + (relay ? 1 : 0), limits.maxEinzelPlusStaffelPerName};
    review.classWithStart.limit = limits.maxNamenPerAKMitDisz;
    review.classWithRelay.limit = limits.maxNamenPerAKMitStaffel;

    const bool withClass = !draft.classCode.empty();
    if (withClass) {
        review.classWithStart.count = einzel > 0 || relay ? 1 : 0;
        review.classWithRelay.count = relay ? 1 : 0;
    }
    // A year that is no whole number matches no stored year; the year rule marks it anyway.
    const std::optional<std::int32_t> year = ParseWholeNumber(draft.jahrgang);
    const bool withTwins = year.has_value() && HasName(draft.name, draft.vorname);
    if (!withClass && !withTwins) return review;

    // Only rows that can matter come back: those of the chosen class and those of the same year.
    // The join with the school row keeps the rows the registration list and the check see.
    std::string statement =
        "SELECT n.ID, n.Name, n.Vorname, n.Jahrgang, n.AK, n.Disziplin1, n.Disziplin2, n.Disziplin3, n.Staffel "
        "FROM Namen n, Verein v WHERE v.ID = n.VereinId AND (";
    if (withClass) statement += "n.AK=\"" + QuoteLiteral(draft.classCode) + "\"";
    if (withClass && withTwins) statement += " OR ";
    if (withTwins) statement += "n.Jahrgang=" + std::to_string(*year);
    statement += ")";
    if (!tools.RunSQL(query, TTalmirMySQLTools::kOpen, statement)) return review;

    const std::string key = withTwins ? DuplicateKey(draft.name, draft.vorname, draft.jahrgang) : std::string();
    for (; !query.Eof(); query.Next()) {
        if (!draft.id.empty() && query.FieldByName("ID").AsString() == draft.id) continue;
        if (withClass && query.FieldByName("AK").AsString() == draft.classCode) {
            const bool storedRelay = Starts(query.FieldByName("Staffel").AsString());
            if (storedRelay || Starts(query.FieldByName("Disziplin1").AsString()) ||
                Starts(query.FieldByName("Disziplin2").AsString()) ||
                Starts(query.FieldByName("Disziplin3").AsString())) {
                ++review.classWithStart.count;
            }
            if (storedRelay) ++review.classWithRelay.count;
        }
        if (withTwins) {
            const std::string name = query.FieldByName("Name").AsString();
            const std::string vorname = query.FieldByName("Vorname").AsString();
            const std::string jahrgang = query.FieldByName("Jahrgang").AsString();
            if (HasName(name, vorname) && DuplicateKey(name, vorname, jahrgang) == key) {
                review.twins.push_back(vorname + " " + name + " (" + jahrgang + ")");
            }
        }
    }
    query.Close();
    return review;
}

std::vector<std::string> EntryWarnings(const TEntryReview& review, std::string_view classCode) {
    std::vector<std::string> warnings;
    for (const std::string& twin : review.twins) warnings.push_back("Hinweis: " + twin + " ist schon gemeldet – doppelt?");
    const auto atMost = [](const TLimitCount& c) { return ", höchstens " + std::to_string(c.limit) + " erlaubt."; };
    if (review.einzel.Over()) {
        warnings.push_back("Hinweis: " + Plural(review.einzel.count, "Einzeldisziplin", "Einzeldisziplinen") +
                           atMost(review.einzel));
    }
    if (review.staffel.Over()) {
        warnings.push_back("Hinweis: " + Plural(review.staffel.count, "Staffel", "Staffeln") + atMost(review.staffel));
    }
    if (review.together.Over()) {
        warnings.push_back("Hinweis: " + Plural(review.together.count, "Start", "Starts") +
                           " in Einzel und Staffel zusammen" + atMost(review.together));
    }
    const std::string klasse = "Hinweis: AK " + std::string(classCode) + " hat ";
    if (review.classWithStart.Over()) {
        warnings.push_back(klasse + std::to_string(review.classWithStart.count) + " Teilnehmer mit Starts" +
                           atMost(review.classWithStart));
    }
    if (review.classWithRelay.Over()) {
        warnings.push_back(klasse + std::to_string(review.classWithRelay.count) + " Teilnehmer in der Staffel" +
                           atMost(review.classWithRelay));
    }
    return warnings;
}

} // namespace kova::app

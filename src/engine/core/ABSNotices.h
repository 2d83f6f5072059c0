// Conditions the engine met and got over without failing the call it was in: a commit written
// without its journal, a file that could not be cut back after a commit. The call goes on as it
// always did; a host that wants a trace of such conditions (a log a developer can read) installs
// a sink. Without one they go nowhere.
#pragma once

#include <functional>
#include <string>

namespace kova {

// Codes of the conditions, apart from the error codes: a notice is never an error.
inline constexpr int kNoticeCommitWithoutJournal = 1;
inline constexpr int kNoticeFileNotShrunk = 2;

struct TABSNotice {
    int Code = 0;
    std::string Message;  // English, for developers
};

using TABSNoticeSink = std::function<void(const TABSNotice& notice)>;

// Installs the process-wide sink (empty: none); returns the one before.
TABSNoticeSink SetNoticeSink(TABSNoticeSink sink);
// Hands the notice to the sink. Never throws: a failing sink must not turn a condition the engine
// got over into a failure.
void ReportNotice(int code, std::string message) noexcept;

} // namespace kova

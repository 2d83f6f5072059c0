// What the organisers' console program says about a file it was given that cannot be a
// registration database: a folder, an empty file, or a database of another program. The engine
// would report these as a missing file, a read error or a failing statement; the organiser needs
// to hear what the file is instead.
#pragma once

#include <stdexcept>
#include <string>

namespace kova {
class TABSDatabase;
}

namespace kova::app {

// A file that is no registration database; what() is the whole German sentence, naming the file.
class ENotARegistrationFile : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Raises ENotARegistrationFile when `fileName` is a folder or an empty file. Anything else
// (also a missing file) is left to the engine, which reports it when the file is opened.
void RequireDatabaseFileCandidate(const std::string& fileName);

// Raises ENotARegistrationFile when the open database `database` lacks a table or column the
// registration list reads (RegistrationListStatement): it was made by another program.
// REQUIRES: `database` is connected.
void RequireRegistrationList(TABSDatabase& database);

} // namespace kova::app

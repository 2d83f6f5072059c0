// What both fuzz targets share: a private scratch folder for the files an input becomes, and the
// one rule of the fuzzing: the engine's own errors are the expected answer to bad input, while
// anything else that leaves the engine (another exception, a crash, a sanitizer report) is a
// finding.
#pragma once

#include "engine/api/ABSDataSet.h"
#include "engine/api/ABSDatabase.h"
#include "engine/api/ABSQuery.h"
#include "engine/core/ABSExcept.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <unistd.h>

namespace kova::fuzz {

// A folder of this process, made on first use under TMPDIR (or /tmp).
inline const std::string& ScratchFolder() {
    static const std::string folder = [] {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/kova-fuzz-XXXXXX";
        if (!::mkdtemp(pattern.data())) std::abort();
        return pattern;
    }();
    return folder;
}

inline std::string ScratchFile(const std::string& name) { return ScratchFolder() + "/" + name; }

// Empties the scratch folder of what an earlier input left (a commit journal, a rebuild's
// file), so that every input meets the same start.
inline void ClearScratchFolder() {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(ScratchFolder(), ignored))
        std::filesystem::remove_all(entry.path(), ignored);
}

// Replaces `path` with exactly `bytes`.
inline void WriteFile(const std::string& path, std::span<const std::uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) std::abort();
}

// Reads every field of every row of the open `query` as text, so that each value is decoded.
inline std::size_t ReadAllRows(TABSDataSet& query) {
    std::size_t characters = 0;
    for (query.First(); !query.Eof(); query.Next())
        for (std::size_t i = 0; i < query.FieldCount(); ++i) characters += query.Field(i).AsString().size();
    return characters;
}

// Runs `step`; the engine's errors are an answer, not a finding.
template <typename Step>
bool Attempt(Step&& step) {
    try {
        step();
        return true;
    } catch (const EABSError&) {
        return false;
    }
}

} // namespace kova::fuzz

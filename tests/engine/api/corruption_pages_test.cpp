// Random bytes written over pages of a copy of an enciphered database (as the application's files
// are) give a clear engine error on access, never a crash or a hang, and the repair recovers every
// record whose record page is undamaged.
//
// Access and repair run in a forked child with a time limit, so that a crash or a hang shows as
// such instead of taking the test program down. The child reports over a pipe; the parent then
// reads the repaired copy and holds it against the rows it stored.
#include "crash_test_support.h"

#include "engine/sql/ABSTableCursor.h"
#include "engine/storage/ABSBlobPages.h"
#include "engine/storage/ABSDiskEngine.h"
#include "engine/storage/ABSDiskTableData.h"
#include "engine/storage/ABSScanCondition.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>

namespace kova::testing {
namespace {

constexpr const char* kPassword = "geheim";
constexpr int kRowCount = 240;
constexpr std::int64_t kFirstPageOffset = 380;
constexpr std::int64_t kPageSize = FileHeader::kDefaultPageSize;
constexpr int kCrcError = 30446;             // "Decrypt page error. Check CRC failed. PageNo: %d"
constexpr int kPageTypeError = 20153;        // "Invalid page type. Possibly data is corrupted. …"
constexpr int kRecordForIndexError = 20170;  // "Cannot retreive record for index"

// Where each row lives: its record page and the pages of its note.
struct RowPlace {
    TABSPageNo RecordPage = kNoPage;
    std::set<TABSPageNo> NotePages;
};

std::map<std::int32_t, RowPlace> BuildSource(const std::string& path, const std::string& password = kPassword) {
    TableDatabase db(path, true, false, nullptr, password);
    db.Tables().CreateTable(kRowsTable, RowsDefinition());
    TABSTableHandle table = db.Open(kRowsTable);
    for (std::int32_t id = 1; id <= kRowCount; ++id) {
        std::vector<std::uint8_t> record = table->NewRecordBuffer();
        PutImage(*table, db.Session(), record, ImageOf(id, 1));
        (void)table->InsertRecord(db.Session(), record);
        table->ReleaseRecordBuffer(record, true);
    }
    std::map<std::int32_t, RowPlace> places;
    auto& disk = static_cast<TABSDiskTableData&>(table.Table());
    TABSDiskPageManager& pages = db.Database().PageManager();
    for (const TABSRecordID& id : PhysicalOrder(table)) {
        std::vector<std::uint8_t> record = ReadBack(table, id);
        RowPlace& place = places[ValueOf(*table, record, "ID").GetAsInteger()];
        place.RecordPage = id.PageNo;
        const TABSBlobFieldInfo& note = disk.DiskBlobManager()->Field(kNoteFieldNo);
        const TABSBlobReference reference = note.Reference(record);
        if (!note.IsNull(record) && reference.NamesValue()) {
            if (reference.IsLarge()) {
                const TABSLargeBlob::Layout layout = TABSLargeBlob::ReadLayout(pages, db.Session(), reference.PageNo);
                place.NotePages.insert(layout.DataPages.begin(), layout.DataPages.end());
                place.NotePages.insert(layout.ListPages.begin(), layout.ListPages.end());
            } else {
                place.NotePages.insert(reference.PageNo);
            }
        }
    }
    return places;
}

// The page numbers of a given type, read from the headers (which are never enciphered).
std::vector<TABSPageNo> PagesOfType(const std::vector<std::uint8_t>& file, TABSPageType type) {
    std::vector<TABSPageNo> found;
    for (std::int64_t offset = kFirstPageOffset; offset + kPageSize <= static_cast<std::int64_t>(file.size());
         offset += kPageSize) {
        const std::uint8_t* page = file.data() + offset;
        if (std::memcmp(page, "ABSP", 4) != 0 || ReadI32(page + 4) == 0x7FFFFFFF) continue;
        if (ReadU16(page + 8) == static_cast<std::uint16_t>(type))
            found.push_back(static_cast<TABSPageNo>((offset - kFirstPageOffset) / kPageSize));
    }
    return found;
}

enum class Damage { DataBytes, PageType };

struct CorruptionCase {
    const char* Label;
    TABSPageType Target;
    Damage Kind;
    int Pages;            // how many pages of that type are damaged
    int Bytes;            // random bytes per page (DataBytes)
    std::set<int> ExpectedErrors;  // native errors access may raise (one of them it must)
    bool RepairPossible;  // false when the table's own definition is what was damaged
};

// What the child saw: the native error of the access, and the repair's outcome.
struct ChildReport {
    int AccessError = 0;        // 0: access raised nothing
    std::string AccessMessage;
    bool Repaired = false;
    std::string RepairMessage;  // an error the repair raised
    bool Crashed = false;
    bool Hung = false;
};

void Send(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

// Everything a reader does with the table: open, every row with its note, every index.
void ReadEverything(const std::string& path) {
    TableDatabase db(path, false, false, nullptr, kPassword);
    TABSTableHandle table = db.Open(kRowsTable);
    const auto rows = ReadAllRows(table);
    static_cast<TABSDiskTableData&>(table.Table()).CheckIntegrity(db.Session());
    auto& indexes = static_cast<TABSDiskTableData&>(table.Table()).IndexManager();
    for (std::size_t i = 0; i < indexes.Count(); ++i) {
        TABSKeyPath path;
        for (bool more = indexes.At(i).First(db.Session(), path); more; more = indexes.At(i).Next(db.Session(), path))
            (void)indexes.At(i).RecordAt(db.Session(), path);
    }
}

// What a child process wrote before it ended, and how it ended.
struct ChildRun {
    std::string Output;
    bool Hung = false;     // still running at the time limit, and killed
    bool Crashed = false;  // ended by a signal or with a status other than 0
};

// Runs `work` in a forked child that reports through the pipe it is given; a child that outlives
// `limit` is killed. A damaged file may crash or hang a reader, and the test must see that
// rather than share its fate.
ChildRun RunInChild(const std::function<void(int fd)>& work, std::chrono::seconds limit) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        work(fds[1]);
        ::_exit(0);
    }
    ::close(fds[1]);
    ChildRun run;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            run.Hung = true;
            ::kill(child, SIGKILL);
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char buffer[1024];
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        run.Output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    (void)::waitpid(child, &status, 0);
    run.Crashed = !run.Hung && !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return run;
}

// Runs the access and then the repair of `path` in a child; a child that outlives `limit` is
// killed and reported as hung.
ChildReport AccessAndRepairInChild(const std::string& path, std::chrono::seconds limit) {
    const ChildRun run = RunInChild(
        [&path](int fd) {
            try {
                ReadEverything(path);
                Send(fd, "A 0\n");
            } catch (const EABSException& e) {
                Send(fd, "A " + std::to_string(e.NativeError()) + " " + e.Message() + "\n");
            } catch (const std::exception& e) {
                Send(fd, std::string("A -1 ") + e.what() + "\n");
            }
            try {
                TableDatabase db(path, false, false, nullptr, kPassword);
                (void)db.Tables().RepairTable(db.Session(), kRowsTable);
                Send(fd, "R\n");
            } catch (const std::exception& e) {
                Send(fd, std::string("F ") + e.what() + "\n");
            }
        },
        limit);
    ChildReport report;
    report.Hung = run.Hung;
    report.Crashed = run.Crashed;
    std::istringstream lines(run.Output);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("A ", 0) == 0) {
            std::istringstream in(line.substr(2));
            in >> report.AccessError;
            std::getline(in, report.AccessMessage);
        } else if (line == "R") {
            report.Repaired = true;
        } else if (line.rfind("F ", 0) == 0) {
            report.RepairMessage = line.substr(2);
        }
    }
    return report;
}

class CorruptionTest : public ::testing::TestWithParam<CorruptionCase> {
protected:
    static void SetUpTestSuite() {
        source_ = std::make_unique<ScratchDirectory>();
        places_ = BuildSource(source_->File("source.abs"));
    }
    static void TearDownTestSuite() { source_.reset(); }

    static inline std::unique_ptr<ScratchDirectory> source_;
    static inline std::map<std::int32_t, RowPlace> places_;
    ScratchDirectory dir_;
};

TEST_P(CorruptionTest, AccessFailsClearlyAndRepairKeepsTheUndamagedRecords) {
    const CorruptionCase& c = GetParam();
    std::vector<std::uint8_t> file = ReadWholeFile(source_->File("source.abs"));
    std::vector<TABSPageNo> candidates = PagesOfType(file, c.Target);
    ASSERT_GE(candidates.size(), static_cast<std::size_t>(c.Pages)) << "the source has too few pages of that type";
    std::mt19937 random(static_cast<unsigned>(std::hash<std::string>{}(c.Label)));
    std::shuffle(candidates.begin(), candidates.end(), random);
    const std::set<TABSPageNo> damaged(candidates.begin(), candidates.begin() + c.Pages);
    for (const TABSPageNo pageNo : damaged) {
        std::uint8_t* page = file.data() + kFirstPageOffset + pageNo * kPageSize;
        if (c.Kind == Damage::PageType) {
            // Any other known type, so that the reader's expectation cannot match by chance.
            const std::uint16_t was = ReadU16(page + 8);
            WriteU16(page + 8, static_cast<std::uint16_t>(1 + (was + random() % 11) % 12));
            continue;
        }
        for (int i = 0; i < c.Bytes; ++i) {
            const std::size_t at = PageHeader::kSize + random() % (kPageSize - PageHeader::kSize);
            page[at] = static_cast<std::uint8_t>(page[at] ^ (1 + random() % 255));
        }
    }
    const std::string copy = dir_.File("damaged.abs");
    WriteWholeFile(copy, file);

    const ChildReport report = AccessAndRepairInChild(copy, std::chrono::seconds(60));
    ASSERT_FALSE(report.Hung) << "access or repair did not finish";
    ASSERT_FALSE(report.Crashed) << "access or repair crashed";
    EXPECT_TRUE(c.ExpectedErrors.contains(report.AccessError))
        << "access gave " << report.AccessError << " " << report.AccessMessage;
    if (!c.RepairPossible) {
        EXPECT_FALSE(report.Repaired) << "a table whose definition is damaged cannot be repaired";
        return;
    }
    ASSERT_TRUE(report.Repaired) << report.RepairMessage;

    // The repaired copy: every row whose record page is undamaged is there; its note is intact or,
    // when a page of the note was damaged, null; nothing is garbled.
    TableDatabase db(copy, false, false, nullptr, kPassword);
    TABSTableHandle table = db.Open(kRowsTable);
    const std::map<std::int32_t, StoredRow> rows = ReadAllRows(table);
    int lost = 0;
    for (const auto& [id, place] : places_) {
        const auto row = rows.find(id);
        if (row == rows.end()) {
            EXPECT_TRUE(damaged.contains(place.RecordPage)) << "row " << id << " of an undamaged page was lost";
            ++lost;
            continue;
        }
        const RowImage image = ImageOf(id, 1);
        const bool notePageDamaged =
            std::any_of(place.NotePages.begin(), place.NotePages.end(), [&](TABSPageNo p) { return damaged.contains(p); });
        if (notePageDamaged && row->second.Image.Note.empty()) {
            RowImage withoutNote = image;
            withoutNote.Note.clear();
            EXPECT_EQ(row->second.Image, withoutNote) << "row " << id;
            continue;
        }
        EXPECT_TRUE(row->second.Intact()) << "row " << id << " is garbled";
        EXPECT_EQ(row->second.Image, image) << "row " << id;
    }
    EXPECT_EQ(rows.size() + static_cast<std::size_t>(lost), places_.size()) << "rows appeared that were never stored";
    ExpectSoundIndexes(table, rows);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, CorruptionTest,
    ::testing::Values(
        CorruptionCase{"RecordPage", TABSPageType::TableRecord, Damage::DataBytes, 1, 1, {kCrcError}, true},
        CorruptionCase{"ThreeRecordPages", TABSPageType::TableRecord, Damage::DataBytes, 3, 40, {kCrcError}, true},
        CorruptionCase{"IndexPage", TABSPageType::TableIndex, Damage::DataBytes, 1, 8, {kCrcError}, true},
        CorruptionCase{"BlobPages", TABSPageType::TableBlob, Damage::DataBytes, 4, 16, {kCrcError}, true},
        CorruptionCase{"StateFile", TABSPageType::TableMostUpdated, Damage::DataBytes, 1, 4, {kCrcError}, true},
        CorruptionCase{"Definition", TABSPageType::TableMetaData, Damage::DataBytes, 1, 4, {kCrcError}, false},
        // A record page of another type that the record page index lists is damage to every reader.
        CorruptionCase{"RecordPageType", TABSPageType::TableRecord, Damage::PageType, 1, 0, {kPageTypeError, kRecordForIndexError}, true},
        CorruptionCase{"IndexPageType", TABSPageType::TableIndex, Damage::PageType, 2, 0, {kPageTypeError}, true},
        CorruptionCase{"BlobPageType", TABSPageType::TableBlob, Damage::PageType, 2, 0, {kPageTypeError}, true}),
    [](const auto& info) { return std::string(info.param.Label); });

// ---------------------------------------------------------------------------------------------
// Random flips of bits and bytes across every kind of page, in a plain and an enciphered file.
// Whatever is flipped, a reader gets the rows that were stored or an engine error; never other
// rows with success. The one blind spot is named: a plain file has no page checksum, so a value
// of a row (bytes in the data area of a record or BLOB page) may change unseen; a row lost,
// doubled, or found by an index query otherwise than by the scan is never excused.
// KOVA_FLIP_COUNT raises the number of damaged copies per file kind (default 72).

// Records for an index search, read through the table as a query reads them.
class HandleRecords final : public TABSIndexRecordSource {
public:
    explicit HandleRecords(TABSTableHandle& table) : table_(table) {}
    bool ReadRecord(TABSSessionID session, const TABSRecordID& id, std::vector<std::uint8_t>& record) override {
        record.resize(table_->RecordBufferSize());
        try {
            table_->ReadRecord(session, id, record);
        } catch (const EABSException&) {
            return false;
        }
        return true;
    }
    void ForEachRecord(TABSSessionID session, const RecordVisitor& visit) override {
        std::vector<std::uint8_t> record(table_->RecordBufferSize());
        for (auto id = table_->FirstRecord(session); id; id = table_->NextRecord(session, *id)) {
            table_->ReadRecord(session, *id, record);
            visit(*id, record);
        }
    }

private:
    TABSTableHandle& table_;
};

// What a table dataset in the order of each index got, or "" when it stepped through exactly
// the stored rows in that index's order.
std::string DifferenceInIndexOrder(TableDatabase& db, const std::set<std::int32_t>& ids) {
    for (const char* index : {"PK", "ByName", "ByVal"}) {
        TABSTableCursor cursor(db.Open(kRowsTable), false);
        cursor.SetIndexOrder(index);
        std::vector<std::int32_t> order;
        TABSVariant value;
        for (bool on = cursor.First(); on; on = cursor.Next()) {
            cursor.GetValue(0, value);
            order.push_back(value.GetAsInteger());
        }
        if (std::set<std::int32_t>(order.begin(), order.end()) != ids || order.size() != ids.size())
            return std::string("the order of index ") + index + " gave " + std::to_string(order.size()) +
                   " rows, not the rows";
        if (std::string_view(index) == "PK" && !std::is_sorted(order.begin(), order.end()))
            return "the order of index PK is not the order of the IDs";
    }
    return {};
}

// What a reader of the damaged copy got, or "" when it got exactly the stored rows: a scan in
// physical order, and for each index a query whose condition every row meets, served by that
// index the way a query's WHERE is.
std::string DifferenceFromStored(const std::string& path, const std::string& password) {
    TableDatabase db(path, false, false, nullptr, password);
    TABSTableHandle table = db.Open(kRowsTable);
    std::set<TABSRecordID> scanned;
    std::set<std::int32_t> ids;
    for (const TABSRecordID& id : PhysicalOrder(table)) {
        const StoredRow row = ReadRow(table, id);
        if (!row.Intact() || row.Image != ImageOf(row.Image.Id, 1))
            return "row " + std::to_string(row.Image.Id) + " read back garbled";
        if (!ids.insert(row.Image.Id).second) return "row " + std::to_string(row.Image.Id) + " read twice";
        scanned.insert(id);
    }
    if (ids.size() != static_cast<std::size_t>(kRowCount))
        return "the scan found " + std::to_string(ids.size()) + " rows";
    if (table->RecordCount(table.Session()) != static_cast<std::uint64_t>(kRowCount))
        return "the record count says " + std::to_string(table->RecordCount(table.Session()));

    if (std::string difference = DifferenceInIndexOrder(db, ids); !difference.empty()) return difference;

    struct IndexQuery {
        const char* Index;
        const char* Field;
        TABSVariant AtLeast;  // every row's value is at least this
    };
    TABSVariant zero;
    zero.SetAsInteger(0);
    TABSVariant letterA;
    letterA.SetAsString("A");
    const IndexQuery queries[] = {{"PK", "ID", zero}, {"ByName", "Name", letterA}, {"ByVal", "Val", zero}};
    auto& disk = static_cast<TABSDiskTableData&>(table.Table());
    std::lock_guard lock(disk.Mutex());
    HandleRecords records(table);
    for (const IndexQuery& query : queries) {
        TABSScanConditionPart part;
        part.FieldName = query.Field;
        part.Operator = TABSScanOperator::GreaterOrEqual;
        part.Constant = query.AtLeast;
        TABSBaseIndexManager& indexes = disk.IndexManager();
        TABSScanSearch search(TABSScanSearchConditionArray::Build({part}, indexes, disk.FieldDefs(), table.Session()),
                              indexes, disk.FieldDefs(), records);
        TABSScanCostInputs inputs;
        inputs.RecordCount = kRowCount;
        inputs.RecordSize = table->RecordBufferSize();
        inputs.CurrentOrderIndexID = indexes.IndexByName(query.Index).ObjectID();
        search.ChooseRange(table.Session(), inputs);
        if (!search.ChosenRange()) return std::string("no range chosen for index ") + query.Index;
        std::multiset<TABSRecordID> found;
        search.WalkRange(table.Session(), *search.ChosenRange(), [&](const TABSRecordID& id) {
            found.insert(id);
            return true;
        });
        if (found != std::multiset<TABSRecordID>(scanned.begin(), scanned.end()))
            return std::string("a query through index ") + query.Index + " found " + std::to_string(found.size()) +
                   " records, not the rows";
    }
    return {};
}

enum class FlipResult { Same, Error, Different, Crashed, Hung };

struct FlipReport {
    FlipResult Result = FlipResult::Crashed;
    std::string Detail;
};

FlipReport ReadInChild(const std::string& path, const std::string& password, std::chrono::seconds limit) {
    const ChildRun run = RunInChild(
        [&](int fd) {
            try {
                const std::string difference = DifferenceFromStored(path, password);
                Send(fd, difference.empty() ? std::string("S\n") : "D " + difference + "\n");
            } catch (const EABSError& e) {
                Send(fd, std::string("E ") + e.what() + "\n");
            } catch (const std::exception& e) {
                // Anything but an engine error (std::bad_alloc from a size the file lied about) is a fault.
                Send(fd, std::string("D not an engine error: ") + e.what() + "\n");
            }
        },
        limit);
    FlipReport report;
    if (run.Hung) {
        report.Result = FlipResult::Hung;
        return report;
    }
    if (run.Crashed || run.Output.empty()) {
        report.Result = FlipResult::Crashed;
        return report;
    }
    const std::string& output = run.Output;
    report.Detail = output.substr(output.size() > 2 ? 2 : 0);
    if (!report.Detail.empty() && report.Detail.back() == '\n') report.Detail.pop_back();
    report.Result = output[0] == 'S' ? FlipResult::Same : output[0] == 'E' ? FlipResult::Error : FlipResult::Different;
    return report;
}

int FlipCount() {
    const char* text = std::getenv("KOVA_FLIP_COUNT");
    const int count = text != nullptr ? std::atoi(text) : 0;
    return count > 0 ? count : 72;
}

// Every page in use, by the type its header names.
std::map<std::uint16_t, std::vector<TABSPageNo>> PagesByType(const std::vector<std::uint8_t>& file) {
    std::map<std::uint16_t, std::vector<TABSPageNo>> pages;
    for (std::int64_t offset = kFirstPageOffset; offset + kPageSize <= static_cast<std::int64_t>(file.size());
         offset += kPageSize) {
        const std::uint8_t* page = file.data() + offset;
        if (std::memcmp(page, "ABSP", 4) != 0 || ReadI32(page + 4) == 0x7FFFFFFF) continue;
        pages[ReadU16(page + 8)].push_back(static_cast<TABSPageNo>((offset - kFirstPageOffset) / kPageSize));
    }
    return pages;
}

struct FlipFile {
    const char* Label;
    const char* Password;
};

class FlipTest : public ::testing::TestWithParam<FlipFile> {};

TEST_P(FlipTest, EveryReadGivesTheStoredRowsOrAnError) {
    const FlipFile& kind = GetParam();
    ScratchDirectory dir;
    const std::string source = dir.File("source.abs");
    (void)BuildSource(source, kind.Password);
    const std::vector<std::uint8_t> original = ReadWholeFile(source);
    const auto pages = PagesByType(original);
    const bool plain = std::string(kind.Password).empty();
    for (const TABSPageType type : {TABSPageType::PFS, TABSPageType::EAM, TABSPageType::FileSystemDirectory,
                                    TABSPageType::ActiveSessionList, TABSPageType::TableList, TABSPageType::TableLocks,
                                    TABSPageType::TableMetaData, TABSPageType::TableMostUpdated,
                                    TABSPageType::TableRecord, TABSPageType::TableBlob, TABSPageType::TableIndex}) {
        ASSERT_TRUE(pages.contains(static_cast<std::uint16_t>(type))) << "no page of type " << static_cast<int>(type);
    }
    std::vector<std::uint16_t> types;
    for (const auto& [type, numbers] : pages) types.push_back(type);

    std::mt19937 random(20261213u);
    const std::string copy = dir.File("damaged.abs");
    std::map<std::string, int> outcomes;
    for (int round = 0; round < FlipCount(); ++round) {
        // Kinds in turn, so that every kind is hit however few rounds run.
        const std::uint16_t type = types[static_cast<std::size_t>(round) % types.size()];
        const std::vector<TABSPageNo>& ofType = pages.at(type);
        const TABSPageNo pageNo = ofType[random() % ofType.size()];
        std::vector<std::uint8_t> file = original;
        std::uint8_t* page = file.data() + kFirstPageOffset + pageNo * kPageSize;
        // A quarter of the rounds hit the page header, the rest the data area; one bit or whole bytes.
        const bool inHeader = random() % 4 == 0;
        const int flips = 1 + static_cast<int>(random() % 3);
        std::string where;
        for (int i = 0; i < flips; ++i) {
            const std::size_t at = inHeader ? random() % PageHeader::kSize
                                            : PageHeader::kSize + random() % (kPageSize - PageHeader::kSize);
            const auto mask = static_cast<std::uint8_t>(random() % 2 == 0 ? 1u << (random() % 8) : 1 + random() % 255);
            page[at] = static_cast<std::uint8_t>(page[at] ^ mask);
            where += " " + std::to_string(at);
        }
        WriteWholeFile(copy, file);
        const FlipReport report = ReadInChild(copy, kind.Password, std::chrono::seconds(60));
        const std::string context =
            "page " + std::to_string(pageNo) + " of type " + std::to_string(type) + ", bytes" + where;
        EXPECT_NE(report.Result, FlipResult::Crashed) << context;
        EXPECT_NE(report.Result, FlipResult::Hung) << context;
        // Unseen in a plain file: values of a row changed in place. Rows lost, doubled or
        // found otherwise than by the scan are never excused.
        const bool blindSpot = plain && !inHeader &&
                               (type == static_cast<std::uint16_t>(TABSPageType::TableRecord) ||
                                type == static_cast<std::uint16_t>(TABSPageType::TableBlob)) &&
                               report.Detail.ends_with(" read back garbled");
        if (report.Result == FlipResult::Different && !blindSpot)
            ADD_FAILURE() << context << ": success with other rows: " << report.Detail;
        ++outcomes[report.Result == FlipResult::Same ? "same" : report.Result == FlipResult::Error ? "error" : "other"];
    }
    std::printf("[ flips    ] %s: %s\n", kind.Label, ::testing::PrintToString(outcomes).c_str());
}

INSTANTIATE_TEST_SUITE_P(Files, FlipTest,
                         ::testing::Values(FlipFile{"Plain", ""}, FlipFile{"Enciphered", kPassword}),
                         [](const auto& info) { return std::string(info.param.Label); });

} // namespace
} // namespace kova::testing

// Blob, Graphic and Memo columns on a database file: values written by INSERT and UPDATE (text,
// CAST, MIMETOBIN) and through field objects, read back, kept across reconnects and deleted,
// at the sizes where a value moves from shared pages to pages of its own, with and without
// compression.
#include "api_test_support.h"

#include "engine/api/ABSMain.h"

#include <gtest/gtest.h>

#include <string>

namespace kova {
namespace {


// Printable bytes (so that they pass through SQL text and Windows-1252 alike) that do not repeat
// often, so a compressed value stays near its size; `seed` tells two values of one size apart.
std::string Pattern(std::size_t size, unsigned seed) {
    std::string text(size, '\0');
    std::uint32_t x = 2463534242u + seed;
    for (char& c : text) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>('!' + x % 90);
        if (c == '"') c = 'q';
    }
    return text;
}

std::string Base64(const std::string& bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::uint32_t bits = static_cast<std::uint8_t>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) bits |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) bits |= static_cast<std::uint8_t>(bytes[i + 2]);
        out += kAlphabet[(bits >> 18) & 63];
        out += kAlphabet[(bits >> 12) & 63];
        out += i + 1 < bytes.size() ? kAlphabet[(bits >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kAlphabet[bits & 63] : '=';
    }
    return out;
}

class BlobColumnTest : public apitest::QueryOnFile {
protected:
    BlobColumnTest() : QueryOnFile("blobs.abs") {}

    // The value of V in the row with ID = `id`, or "<none>" when there is no such row.
    std::string ValueOf(int id) {
        query_.Close();
        query_.SetSQLText("SELECT V FROM T WHERE ID = " + std::to_string(id));
        query_.Open();
        std::string value = query_.IsEmpty() ? "<none>" : query_.FieldByName("V").AsString();
        query_.Close();
        return value;
    }
};

struct ColumnCase {
    const char* type;
    const char* options;
};

constexpr ColumnCase kColumns[] = {
    {"Memo", ""},
    {"Blob", ""},
    {"Graphic", ""},
    {"Memo", " BLOBCOMPRESSIONALGORITHM ZLIB BLOBCOMPRESSIONMODE 9"},
    {"Blob", " BLOBCOMPRESSIONALGORITHM ZLIB BLOBCOMPRESSIONMODE 9"},
    {"Graphic", " BLOBCOMPRESSIONALGORITHM ZLIB BLOBCOMPRESSIONMODE 9"},
};

// Both sides of the size at which a value gets pages of its own, a value of several pages and
// one of 250 KB.
constexpr std::size_t kSizes[] = {1, 4031, 4032, 9000, 250000};

TEST_F(BlobColumnTest, ValuesOfEverySizeAreWrittenUpdatedKeptAndDeletedThroughSql) {
    for (const ColumnCase& column : kColumns) {
        const std::string what = std::string(column.type) + column.options;
        Exec(std::string("CREATE TABLE T (ID Integer, V ") + column.type + column.options + ")");
        for (const std::size_t size : kSizes) {
            const std::string first = Pattern(size, 1);
            const std::string second = Pattern(size == 1 ? 4032 : size - 1, 2);
            ASSERT_EQ(Exec("INSERT INTO T (ID, V) VALUES (1, \"" + first + "\"), (2, \"short\")"), 2) << what << size;
            EXPECT_EQ(ValueOf(1), first) << what << " " << size;
            ASSERT_EQ(Exec("UPDATE T SET V = \"" + second + "\" WHERE ID = 1"), 1) << what << size;
            db_.Close();
            EXPECT_EQ(ValueOf(1), second) << what << " " << size;
            EXPECT_EQ(ValueOf(2), "short") << what << " " << size;
            EXPECT_EQ(Exec("DELETE FROM T WHERE ID = 1"), 1) << what << size;
            EXPECT_EQ(ValueOf(1), "<none>") << what << " " << size;
            EXPECT_EQ(ValueOf(2), "short") << what << " " << size;
            EXPECT_EQ(Exec("DELETE FROM T"), 1);
        }
        Exec("DROP TABLE T");
    }
}

TEST_F(BlobColumnTest, BinaryColumnsTakeCastAndMimeToBinValuesAndEveryByte) {
    std::string everyByte;
    for (int i = 0; i < 256; ++i) everyByte += static_cast<char>(i);
    const std::string large = Pattern(4032, 3) + everyByte;
    for (const char* type : {"Blob", "Graphic"}) {
        Exec(std::string("CREATE TABLE T (ID Integer, V ") + type + ")");
        Exec("INSERT INTO T (ID, V) VALUES (1, CAST(\"abc\" AS BLOB)), (2, MIMETOBIN(\"" + Base64(everyByte) +
             "\")), (3, MIMETOBIN(\"" + Base64(large) + "\"))");
        EXPECT_EQ(ValueOf(1), "abc") << type;
        EXPECT_EQ(ValueOf(2), everyByte) << type;
        EXPECT_EQ(ValueOf(3), large) << type;
        // A blob column copied into another keeps the bytes.
        Exec("INSERT INTO T (ID, V) SELECT 4, V FROM T WHERE ID = 3");
        EXPECT_EQ(ValueOf(4), large) << type;
        Exec("UPDATE T SET V = MIMETOBIN(\"" + Base64(everyByte) + "\") WHERE ID = 1");
        EXPECT_EQ(ValueOf(1), everyByte) << type;
        Exec("DROP TABLE T");
    }
}

TEST_F(BlobColumnTest, FieldsWriteBinaryColumnsFromTextAndFromBlobValues) {
    const std::string small = Pattern(100, 4);
    const std::string large = Pattern(250000, 5);
    for (const char* type : {"Blob", "Graphic"}) {
        Exec(std::string("CREATE TABLE T (ID Integer, V ") + type + ")");
        TABSTable table;
        table.SetDatabaseName("MyDB");
        table.SetTableName("T");
        table.Open();
        table.Append();
        table.FieldByName("ID").SetAsInteger(1);
        table.FieldByName("V").SetAsString(small);
        table.Post();
        table.Append();
        table.FieldByName("ID").SetAsInteger(2);
        TABSVariant blob;
        blob.SetAsBlob(large);
        table.FieldByName("V").SetValue(blob);
        table.Post();
        EXPECT_EQ(table.FieldByName("V").AsString(), large) << type;
        // Editing replaces a large value with a small one and back.
        table.First();
        table.Edit();
        table.FieldByName("V").SetAsString(large);
        table.Post();
        table.Close();
        EXPECT_EQ(ValueOf(1), large) << type;
        EXPECT_EQ(ValueOf(2), large) << type;
        Exec("DROP TABLE T");
    }
}

} // namespace
} // namespace kova

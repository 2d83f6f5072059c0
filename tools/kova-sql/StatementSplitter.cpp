// Each statement is tokenized from where the previous one ended; the tokenizer stops at the ";"
// that ends it and says where that was. The statement's text runs from its first token (found
// back from the token's line and column) to that ";".
#include "StatementSplitter.h"

#include "engine/api/ABSQuery.h"
#include "engine/sql/ABSSQLParser.h"
#include "engine/sql/ABSSQLProcessor.h"

#include <exception>

namespace kova::shell {
namespace {

[[nodiscard]] bool IsBlank(char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
[[nodiscard]] bool IsContinuationByte(char c) noexcept { return (static_cast<unsigned char>(c) & 0xC0u) == 0x80u; }

// The byte offset of (line, column) at or after `from`, counting columns the way the tokenizer
// does: a carriage return and UTF-8 continuation bytes take no column.
[[nodiscard]] std::size_t OffsetOf(std::string_view text, TABSSourcePosition from, std::uint32_t line,
                                   std::uint32_t column) noexcept {
    std::size_t i = from.offset;
    std::uint32_t l = from.line;
    std::uint32_t c = from.column;
    for (; i < text.size(); ++i) {
        const char ch = text[i];
        if (l == line && c == column && ch != '\r' && !IsContinuationByte(ch)) return i;
        if (ch == '\n') {
            ++l;
            c = 1;
        } else if (ch != '\r' && !IsContinuationByte(ch)) {
            ++c;
        }
    }
    return text.size();
}

[[nodiscard]] bool IsQuery(TABSTokenList& tokens) {
    try {
        TABSSQLParser parser(tokens, {});
        return TABSSQLProcessor::CreateStatement(parser)->Kind() == TABSStatementKind::Query;
    } catch (const std::exception&) {
        return false;  // running it will raise the same error for this statement alone
    }
}

} // namespace

// Parameter names must be known to the tokenizer; a query collects them the same way.
StatementReader::StatementReader(std::string_view text)
    : text_(text), paramNames_(TABSQuery::ParseParamNames(text)) {}

std::optional<ShellStatement> StatementReader::Next() {
    while (position_.offset < text_.size()) {
        const TABSSourcePosition start = position_;
        TABSLexer lexer(text_, paramNames_, start);
        position_ = lexer.End();
        if (lexer.StatementCount() == 0) continue;
        TABSTokenList& tokens = lexer.Statement(0);
        const TABSToken& first = tokens.At(0);
        const std::size_t begin = OffsetOf(text_, start, first.line, first.column);
        std::size_t end = lexer.EndedAtSeparator() ? position_.offset - 1 : text_.size();
        while (end > begin && IsBlank(text_[end - 1])) --end;
        ShellStatement statement;
        statement.Text = std::string(text_.substr(begin, end - begin));
        statement.GivesRows = IsQuery(tokens);
        return statement;
    }
    return std::nullopt;
}

std::vector<ShellStatement> SplitStatements(std::string_view text) {
    std::vector<ShellStatement> statements;
    StatementReader reader(text);
    while (std::optional<ShellStatement> statement = reader.Next()) statements.push_back(std::move(*statement));
    return statements;
}

std::string OneLine(std::string_view text) {
    std::string line;
    line.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
            line += ' ';
        } else if (text[i] == '\n') {
            line += ' ';
        } else {
            line += text[i];
        }
    }
    return line;
}

} // namespace kova::shell

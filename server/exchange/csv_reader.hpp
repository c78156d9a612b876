// Reading CSV text (RFC 4180, as spreadsheets write it) one record at a time.
//
// Fields are separated by commas and records by CRLF, LF or a lone CR. A field that begins with a
// double quote may hold commas, line breaks and doubled quotes (""); line breaks inside it are read
// as LF whatever the file used. A quote inside an unquoted field is kept as a character, as
// spreadsheets do, but anything between a closing quote and the next comma or line break is an
// error. Empty lines are skipped. Every error names the line, as the user's editor numbers it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvana::server::exchange {

// Bounds that keep a hostile file from taking the memory: a record beyond them is an error.
struct CsvLimits {
    std::size_t max_field_bytes = std::size_t{64} * 1024;
    std::size_t max_fields = 1024;
};

struct CsvRecord {
    std::size_t line = 0; // where the record starts, from 1
    std::vector<std::string> fields;
};

class CsvReader {
  public:
    // The text must outlive the reader.
    explicit CsvReader(std::string_view text, CsvLimits limits = {});

    // The next record that is not an empty line; none at the end of the text. Throws DomainError
    // (invalid) for malformed quoting and (too_large) for a record beyond the limits.
    std::optional<CsvRecord> next();

  private:
    enum class FieldEnd { comma, record };

    FieldEnd read_field(std::string& field);
    FieldEnd read_quoted(std::string& field);
    FieldEnd read_unquoted(std::string& field);
    // Consumes the line break at the current position, if there is one.
    bool take_line_break();
    void append(std::string& field, char c) const;

    std::string_view text_;
    CsvLimits limits_;
    std::size_t at_ = 0;
    std::size_t line_ = 1;
    std::size_t record_line_ = 1;
};

} // namespace corvana::server::exchange

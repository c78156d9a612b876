/*
 * Splits CSV text into records in a single forward pass. next() opens a record and calls
 * read_field() until a field ends at a line break or at the end of the text; the first character
 * of a field decides between the quoted and the unquoted reader. All of them share the cursor at_
 * and the counter line_, which take_line_break() moves together. After an exception the cursor
 * stands inside the broken record, so the reader is not positioned to go on.
 */
#include "exchange/csv_reader.hpp"

#include "domain_error.hpp"

namespace corvana::server::exchange {

namespace {

std::string at_line(std::size_t line) {
    return "第 " + std::to_string(line) + " 行";
}

std::string size_text(std::size_t bytes) {
    return bytes % 1024 == 0 ? std::to_string(bytes / 1024) + " KB" : std::to_string(bytes) + " 字节";
}

} // namespace

CsvReader::CsvReader(std::string_view text, CsvLimits limits) : text_(text), limits_(limits) {}

std::optional<CsvRecord> CsvReader::next() {
    while (at_ < text_.size()) {
        CsvRecord record{line_, {}};
        record_line_ = line_;
        for (;;) {
            // Tested before the field is read, so a record may hold exactly max_fields: with 1024,
            // the comma that opens field 1025 causes the error.
            if (record.fields.size() == limits_.max_fields) {
                throw DomainError(Failure::too_large, at_line(record_line_) + "的列数超过 " +
                                                          std::to_string(limits_.max_fields) + " 列");
            }
            std::string field;
            const auto end = read_field(field);
            record.fields.push_back(std::move(field));
            if (end == FieldEnd::record) {
                break;
            }
        }
        // An empty line yields one empty field and is skipped, while a line with a lone comma
        // yields two empty fields and is returned.
        if (record.fields.size() > 1 || !record.fields.front().empty()) {
            return record;
        }
    }
    return std::nullopt;
}

CsvReader::FieldEnd CsvReader::read_field(std::string& field) {
    if (at_ < text_.size() && text_[at_] == '"') {
        ++at_;
        return read_quoted(field);
    }
    return read_unquoted(field);
}

CsvReader::FieldEnd CsvReader::read_quoted(std::string& field) {
    const auto opened_on = line_;
    for (;;) {
        if (at_ == text_.size()) {
            throw DomainError(Failure::invalid,
                              at_line(opened_on) + "的引号没有闭合：引号内的内容一直延续到文件末尾");
        }
        // Must come before the character is taken: a CRLF inside quotes then becomes one LF and
        // line_ stays right for later messages.
        if (take_line_break()) {
            append(field, '\n');
            continue;
        }
        const char c = text_[at_++];
        if (c != '"') {
            append(field, c);
        } else if (at_ < text_.size() && text_[at_] == '"') {
            ++at_;
            append(field, '"');
        } else if (at_ == text_.size() || take_line_break()) {
            // The end test comes first because take_line_break() reads text_[at_] without a check
            // of its own.
            return FieldEnd::record;
        } else if (text_[at_] == ',') {
            ++at_;
            return FieldEnd::comma;
        } else {
            throw DomainError(Failure::invalid,
                              at_line(line_) +
                                  "格式有误：引号结束后、逗号之前还有内容（字段内的引号须写成两个 \"\"）");
        }
    }
}

CsvReader::FieldEnd CsvReader::read_unquoted(std::string& field) {
    while (at_ < text_.size()) {
        if (take_line_break()) {
            return FieldEnd::record;
        }
        const char c = text_[at_++];
        if (c == ',') {
            return FieldEnd::comma;
        }
        append(field, c);
    }
    // The last record needs no line break; text ending in "a," reaches this point with an empty
    // second field.
    return FieldEnd::record;
}

bool CsvReader::take_line_break() {
    const char c = text_[at_];
    if (c == '\n') {
        ++at_;
    } else if (c == '\r') {
        ++at_;
        if (at_ < text_.size() && text_[at_] == '\n') {
            ++at_;
        }
    } else {
        return false;
    }
    ++line_;
    return true;
}

void CsvReader::append(std::string& field, char c) const {
    if (field.size() == limits_.max_field_bytes) {
        throw DomainError(Failure::too_large,
                          at_line(record_line_) + "有一格超过 " + size_text(limits_.max_field_bytes));
    }
    field.push_back(c);
}

} // namespace corvana::server::exchange

#pragma once
// Image records as plain cells, read straight from SQLite. The library listing and its exports
// walk every record of the archive (tens of thousands); as JSON records each would cost a dozen
// allocations and linear member lookups, here a record is a row of small cells and all its text
// lives in one shared buffer.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

namespace gw {

// One value as SQLite holds it. Blobs are kept as text, as the JSON records give them.
struct Cell {
    enum class Kind : unsigned char { null, integer, real, text };
    Kind kind = Kind::null;
    std::uint32_t len = 0;  // text: its length in bytes
    union {
        std::int64_t integer;
        double real;
        std::size_t off;  // text: where it starts in ImageTable::text
    };
    Cell() : integer(0) {}

    bool is_null() const { return kind == Kind::null; }
    bool is_text() const { return kind == Kind::text; }
    bool is_number() const { return kind == Kind::integer || kind == Kind::real; }
    // The number as a double (integers converted); 0 for anything else.
    double number() const {
        return kind == Kind::real      ? real
               : kind == Kind::integer ? static_cast<double>(integer)
                                       : 0.0;
    }
};

// Rows of `columns` cells each, in the order the query gave them.
struct ImageTable {
    std::vector<std::string> columns;  // column names in table order (SELECT *)
    std::vector<Cell> cells;           // row-major
    std::string text;                  // every text value, back to back

    std::size_t width() const { return columns.size(); }
    std::size_t rows() const { return columns.empty() ? 0 : cells.size() / columns.size(); }
    const Cell& at(std::size_t row, std::size_t col) const { return cells[row * width() + col]; }
    // A text cell's bytes; empty for any other cell.
    std::string_view text_of(const Cell& c) const {
        return c.is_text() ? std::string_view(text.data() + c.off, c.len) : std::string_view();
    }
    // Index of a column, or npos when the table has none of that name.
    std::size_t column(std::string_view name) const {
        for (std::size_t i = 0; i < columns.size(); ++i)
            if (columns[i] == name) return i;
        return npos;
    }
    // The cell as the JSON record would hold it.
    Json value(const Cell& c) const {
        switch (c.kind) {
            case Cell::Kind::integer:
                return Json(c.integer);
            case Cell::Kind::real:
                return Json(c.real);
            case Cell::Kind::text:
                return Json(std::string(text_of(c)));
            default:
                return Json(nullptr);
        }
    }
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);
};

}  // namespace gw

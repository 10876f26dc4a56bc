#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

struct sqlite3;
struct sqlite3_stmt;

namespace gw {

// One prepared statement. Values bind from JSON (null, bool as 0/1, numbers, text); rows read back
// as records keyed by column name, each value as SQLite holds it. Failures throw DatabaseError.
class Statement {
  public:
    Statement(sqlite3* conn, std::string_view sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    void bind(int index, const Json& value);  // 1-based, as SQLite counts
    void bind_all(const std::vector<Json>& values);
    // Steps once: true when a row is ready.
    bool step();
    // Runs to the end (for statements without rows); gives the rows changed.
    long long run();
    // Clears the bindings and rewinds, so the statement can run again.
    void reset();

    Json row() const;          // the current row as a record
    Json column(int i) const;  // one value of the current row
    int column_count() const;

  private:
    sqlite3* conn_;
    sqlite3_stmt* stmt_ = nullptr;
};

// Throws DatabaseError with the connection's message when `rc` is an error code.
void check_sqlite(sqlite3* conn, int rc, std::string_view what);

}  // namespace gw

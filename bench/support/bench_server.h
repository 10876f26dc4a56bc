#pragma once
#include <benchmark/benchmark.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

#include "server/app.h"
#include "store/database.h"

namespace gw::bench {

// A program's data in a temporary base folder (the shipped catalogues, the default archive),
// and on start() its HTTP server on a free loopback port, answering before start() returns.
// The destructor stops the server and removes the folder.
struct BenchServer {
    std::filesystem::path base;
    std::unique_ptr<Database> db;
    AppPtr app;
    int port = 0;

    explicit BenchServer(const std::string& prefix);
    ~BenchServer();
    BenchServer(const BenchServer&) = delete;
    BenchServer& operator=(const BenchServer&) = delete;

    void start();
};

// Image records for `records` frames of 2,000 objects (one in five never resolved, a night per
// 2,000 frames), in one transaction; before the server starts, since the transaction holds the
// database until it ends.
void add_library_records(Database& db, int records);

// GETs `path` once an iteration on one keep-alive connection; a failed request ends the run with
// an error. Gives the size of the last reply's body.
std::size_t get_loop(benchmark::State& state, int port, const std::string& path);

}  // namespace gw::bench

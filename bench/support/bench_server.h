#pragma once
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

}  // namespace gw::bench

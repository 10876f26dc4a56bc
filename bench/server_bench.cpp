// HTTP API figures on loopback: requests per second for the state document, server time of the
// heavy reads, and the memory that a 1 GiB streamed upload costs.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "server/app.h"
#include "server/http_server.h"
#include "server/router.h"
#include "server/upload.h"
#include "shell/paths.h"
#include "store/database.h"
#include "support/bench_server.h"
#include "support/http_client.h"

namespace {

namespace fs = std::filesystem;

// One application on the shipped catalogues, with a site and an active painted panorama.
struct Fixture : gw::bench::BenchServer {
    // The server is started first so the site can be posted through the HTTP API; the panorama is
    // written straight into the database.
    Fixture() : BenchServer("gw-bench") {
        start();
        gw::test::HttpClient("127.0.0.1", port)
            .Post("/api/sites", R"({"name":"Bench","lat":50.1,"lon":8.6,"elev":120})",
                  "application/json");
        db->add_panorama("benchpano", "Bench", "benchpano.jpg");
        // A 720-entry profile, −90 everywhere except the 200 entries at indices 200 to 399, which
        // are 25.
        std::vector<double> profile(720, -90.0);
        for (int i = 200; i < 400; ++i) profile[i] = 25.0;
        db->update_panorama("benchpano", gw::Json{{"profile", profile}});
    }
};

Fixture& fixture() {
    // Built on first use by whichever benchmark runs first and shared by every later one in this
    // file.
    static Fixture f;
    return f;
}

void get_loop(benchmark::State& state, const std::string& path) {
    gw::bench::get_loop(state, fixture().port, path);
    // Each iteration is one GET, so items per second reads as requests per second.
    state.SetItemsProcessed(state.iterations());
}

void BM_State(benchmark::State& state) {
    get_loop(state, "/api/state");
}
// Runs once with one thread and once with four; each thread enters get_loop and so opens its own
// keep-alive connection.
BENCHMARK(BM_State)->Threads(1)->Threads(4)->UseRealTime();

// A fresh GET /api/state while 200 idle keep-alive connections stay open and 16 clients send
// their headers one byte every 2 s: neither may hold a worker. `max_ms` is the slowest reply.
void BM_StateBesideIdleAndSlowClients(benchmark::State& state) {
    // The shared application: a second one would move the program's base folder under it.
    Fixture& f = fixture();
    // A plain TCP connection to the fixture's port, opened without the HTTP client so it can be
    // held with no request or only part of one.
    auto connect_raw = [&] {
        const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(f.port));
        ::connect(sock, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
        return sock;
    };
    std::vector<int> idle;
    // These 200 connections never send a byte.
    for (int i = 0; i < 200; ++i) idle.push_back(connect_raw());
    std::vector<int> slow;
    for (int i = 0; i < 16; ++i) {
        slow.push_back(connect_raw());
        ::send(slow.back(), "GET /api/state HTTP/1.1\r\n", 25, MSG_NOSIGNAL);
    }
    std::atomic<bool> done{false};
    // One byte per slow socket, then twenty 100 ms sleeps (2 s) that check done each time, so the
    // join below waits at most about 100 ms.
    std::thread trickle([&] {
        while (!done) {
            for (int sock : slow) ::send(sock, "x", 1, MSG_NOSIGNAL);
            for (int i = 0; i < 20 && !done; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    double worst = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // A new connection per iteration, so each timing includes connecting as well as the reply.
        gw::test::HttpClient cli("127.0.0.1", f.port);
        auto res = cli.Get("/api/state");
        if (!res || res->status != 200) state.SkipWithError("state request failed");
        // The slowest reply across all iterations, reported as max_ms.
        worst = std::max(worst, std::chrono::duration<double, std::milli>(
                                    std::chrono::steady_clock::now() - start)
                                    .count());
    }
    state.counters["max_ms"] = worst;
    // Stopped only after the timed loop, so the idle and trickling connections stay open through
    // every measured request.
    done = true;
    trickle.join();
    for (int sock : idle) ::close(sock);
    for (int sock : slow) ::close(sock);
}
BENCHMARK(BM_StateBesideIdleAndSlowClients)->Unit(benchmark::kMillisecond)->UseRealTime();

// 64 keep-alive clients asking for the state document back to back for 3 s, as a load
// generator would: the spread of the reply times (the clients share the machine's cores).
void BM_StateUnder64Clients(benchmark::State& state) {
    constexpr int CLIENTS = 64;
    Fixture& f = fixture();
    std::vector<double> all;
    long long requests = 0;
    double seconds = 0;
    for (auto _ : state) {
        // One vector per client thread, so samples are pushed without locking and merged after the
        // join.
        std::vector<std::vector<double>> per(CLIENTS);
        std::atomic<bool> stop{false};
        std::atomic<bool> failed{false};
        std::vector<std::thread> clients;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < CLIENTS; ++i)
            clients.emplace_back([&, i] {
                gw::test::HttpClient cli("127.0.0.1", f.port);
                cli.set_keep_alive(true);
                // stop is checked between requests, so a request in flight when it is set still
                // completes and is recorded.
                while (!stop) {
                    const auto t0 = std::chrono::steady_clock::now();
                    auto res = cli.Get("/api/state");
                    if (!res || res->status != 200) failed = true;
                    per[i].push_back(std::chrono::duration<double, std::milli>(
                                         std::chrono::steady_clock::now() - t0)
                                         .count());
                }
            });
        std::this_thread::sleep_for(std::chrono::seconds(3));
        stop = true;
        for (auto& t : clients) t.join();
        // Measured from before the threads start until all have joined, so thread start-up and the
        // last requests count toward the rate.
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (failed) state.SkipWithError("state request failed");
        for (const auto& p : per) all.insert(all.end(), p.begin(), p.end());
    }
    requests = static_cast<long long>(all.size());
    std::sort(all.begin(), all.end());
    // Nearest rank by index q × n, clamped to the last sample: with 1000 samples p50 is all[500]
    // and p99 is all[990].
    auto pct = [&](double q) {
        return all.empty() ? 0.0
                           : all[std::min(all.size() - 1, static_cast<size_t>(q * all.size()))];
    };
    state.counters["p50_ms"] = pct(0.50);
    state.counters["p90_ms"] = pct(0.90);
    state.counters["p99_ms"] = pct(0.99);
    state.counters["max_ms"] = all.empty() ? 0.0 : all.back();
    state.counters["req_per_s"] = seconds > 0 ? static_cast<double>(requests) / seconds : 0.0;
}
BENCHMARK(BM_StateUnder64Clients)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NightCurated(benchmark::State& state) {
    get_loop(state, "/api/night?date=2024-01-15&tz_offset_min=60");
}
// Five repetitions; only their aggregates are reported, not each run.
BENCHMARK(BM_NightCurated)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_NightAdvanced(benchmark::State& state) {
    get_loop(state, "/api/night?date=2024-01-15&tz_offset_min=60&adv=true");
}
BENCHMARK(BM_NightAdvanced)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_ObjectDetail(benchmark::State& state) {
    // pano=benchpano names the panorama the fixture added.
    get_loop(state, "/api/object/m42?date=2024-01-15&tz_offset_min=60&pano=benchpano");
}
BENCHMARK(BM_ObjectDetail)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_CatalogAdvanced(benchmark::State& state) {
    get_loop(state, "/api/catalog?adv=true");
}
BENCHMARK(BM_CatalogAdvanced)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

long peak_rss_kib() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

// A 1 GiB multipart upload streamed by the client and copied by the server's upload path into
// a file; the counter is how much the process's peak resident memory grew meanwhile.
void BM_Upload1GiB(benchmark::State& state) {
    constexpr std::uint64_t SIZE = 1ull << 30;
    char tmpl[] = "/tmp/gw-bench-upload-XXXXXX";
    // mkdtemp replaces XXXXXX in place, so tmpl has to be a writable array.
    const fs::path dir = ::mkdtemp(tmpl);
    // A separate server holding this one route, not the fixture's application.
    gw::HttpServer server;
    gw::Router router(server);
    router.post_streamed(
        "/upload", gw::NO_DECLARED_LIMIT, [&](const gw::Request& req, gw::Reply& res) {
            std::unique_ptr<gw::UploadDrain> drain;
            // The callback is given a string and returns the drain that receives the file part;
            // its 2 GiB limit (2ull << 30) sits above the 1 GiB body.
            gw::read_upload_form(req, "file", {}, [&](const std::string&) {
                drain =
                    std::make_unique<gw::UploadDrain>(dir / "big.bin", 2ull << 30, "Backup zip");
                return drain.get();
            });
            gw::reply_json(res, gw::Json{{"bytes", drain->finish()}});
        });
    // Binding first gives the port before the serving thread starts; listen_after_bind blocks
    // until stop().
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });

    const std::string head =
        "--BENCHB\r\nContent-Disposition: form-data; name=\"file\"; filename=\"big.zip\"\r\n"
        "Content-Type: application/octet-stream\r\n\r\n";
    const std::string tail = "\r\n--BENCHB--\r\n";
    const std::string block(1 << 20, 'z');
    // VmHWM is not reset, so growth appears only where the upload pushes the peak above any
    // earlier high point in the process.
    const long before = peak_rss_kib();
    for (auto _ : state) {
        gw::test::HttpClient cli("127.0.0.1", port);
        cli.set_read_timeout(std::chrono::seconds(120));
        cli.set_write_timeout(std::chrono::seconds(120));
        // The whole length is declared up front; the provider is called with the offset written so
        // far and returns what sink.write returned.
        auto res = cli.Post(
            "/upload", head.size() + SIZE + tail.size(),
            [&](size_t offset, size_t, gw::test::DataSink& sink) {
                if (offset < head.size())
                    return sink.write(head.data() + offset, head.size() - offset);
                // Every body byte is 'z', so restarting from the block's start at any body offset
                // still gives the right bytes; the last write is cut to SIZE − body_at.
                const std::uint64_t body_at = offset - head.size();
                if (body_at < SIZE) {
                    const size_t n =
                        static_cast<size_t>(std::min<std::uint64_t>(block.size(), SIZE - body_at));
                    return sink.write(block.data(), n);
                }
                // Index into the closing boundary once the body is done.
                const size_t t = static_cast<size_t>(body_at - SIZE);
                return sink.write(tail.data() + t, tail.size() - t);
            },
            "multipart/form-data; boundary=BENCHB");
        if (!res || res->status != 200) state.SkipWithError("upload failed");
    }
    state.counters["peak_rss_growth_MiB"] = static_cast<double>(peak_rss_kib() - before) / 1024.0;
    // The written file's size shows whether the whole body reached the drain.
    state.counters["file_MiB"] = static_cast<double>(fs::file_size(dir / "big.bin")) / 1048576.0;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * SIZE));
    // stop() must come before the join, since the serving thread stays in listen_after_bind until
    // then.
    server.stop();
    serving.join();
    std::error_code ec;
    fs::remove_all(dir, ec);
}
BENCHMARK(BM_Upload1GiB)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

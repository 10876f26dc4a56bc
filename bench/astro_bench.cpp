#include <benchmark/benchmark.h>

#include "astro/astro.h"
#include "astro/planning.h"

namespace {

// One apparent position with its own precession, as the plain function computes it.
void BM_AltAz(benchmark::State& state) {
    double jd = 2460325.4166666665;
    for (auto _ : state) {
        benchmark::DoNotOptimize(gw::altaz(83.82, -5.39, jd, 48.0, 11.0));
        jd += 1e-4;
    }
}
BENCHMARK(BM_AltAz);

void BM_SunAndMoon(benchmark::State& state) {
    double jd = 2460325.4166666665;
    for (auto _ : state) {
        benchmark::DoNotOptimize(gw::sun_ra_dec(jd));
        benchmark::DoNotOptimize(gw::moon_ra_dec(jd));
        jd += 1e-4;
    }
}
BENCHMARK(BM_SunAndMoon);

// Sunset, sunrise and the darkest twilight of one winter night at latitude 48.
void BM_NightWindow(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(gw::night_window(2024, 1, 15, 60, 48.0, 11.0));
}
BENCHMARK(BM_NightWindow)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

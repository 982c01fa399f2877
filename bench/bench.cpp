// Reading, writing and orienting generated meshes in memory: MB/s and triangles/s per step.
// Arguments of each case: triangle count, then threads (0: every processor).
#include "html_page.h"
#include "mesh.h"
#include "polywind.h"

#include <benchmark/benchmark.h>

#include <map>
#include <stdexcept>
#include <thread>

namespace {

// The shuffled torus with 30 % of it turned, from a fixed seed, made once per size.
const std::string& torus_text(long count)
{
    static std::map<long, std::string> made;
    auto found = made.find(count);
    if (found != made.end())
        return found->second;
    mesh::soup s = mesh::torus(count);
    mesh::scramble(s, 0.3, true, 1);
    return made[count] = mesh::text(s);
}

void load(const std::string& text)
{
    if (input_file(memory_source(text.data(), text.size())) != fault::none)
        throw std::runtime_error("generated mesh does not read");
}

void set_workers(benchmark::State& state)
{
    unsigned n = static_cast<unsigned>(state.range(1));
    workers =
        n ? n : (std::thread::hardware_concurrency() ? std::thread::hardware_concurrency() : 1);
}

sink discard(std::size_t& bytes)
{
    return [&bytes](const char*, std::size_t n) {
        bytes += n;
        return true;
    };
}

void read_text(benchmark::State& state)
{
    set_workers(state);
    const std::string& text = torus_text(state.range(0));
    for (auto _ : state) {
        fault f = input_file(memory_source(text.data(), text.size()));
        benchmark::DoNotOptimize(f);
        benchmark::DoNotOptimize(polylist.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.SetItemsProcessed(state.iterations() * polycount);
}

void write_text(benchmark::State& state)
{
    set_workers(state);
    load(torus_text(state.range(0)));
    std::size_t bytes = 0;
    sink out = discard(bytes);
    for (auto _ : state) {
        fault f = output_file(out);
        benchmark::DoNotOptimize(f);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.SetItemsProcessed(state.iterations() * polycount);
}

// The walk changes the list, so every round starts again from the list as read.
void orient(benchmark::State& state)
{
    set_workers(state);
    load(torus_text(state.range(0)));
    const std::vector<polygon> as_read(polylist.begin(), polylist.end());
    std::size_t bytes = 0;
    sink report = discard(bytes);
    for (auto _ : state) {
        state.PauseTiming();
        polylist = as_read;
        state.ResumeTiming();
        fault f = normalize(report);
        benchmark::DoNotOptimize(f);
        benchmark::DoNotOptimize(polylist.data());
    }
    state.SetItemsProcessed(state.iterations() * polycount);
}

// The page of a check on the torus as read: welding, packing, base64 and the template, into
// a sink that only counts. The report is one piece with no findings, so the page holds the mesh
// and little else, as it does for a clean mesh. The page does not use the workers.
void write_page(benchmark::State& state)
{
    load(torus_text(state.range(0)));
    std::span<const polygon> list(polylist.data(), polylist.size());
    mesh_report report;
    report.triangles = list.size();
    report.pieces.resize(1);
    report.pieces[0].triangles = list.size();
    report.piece_of.assign(list.size(), 0);
    report.flipped.assign(list.size(), 0);
    std::size_t bytes = 0;
    sink out = discard(bytes);
    for (auto _ : state) {
        bool ok = write_html_page(list, report, "{}", out);
        benchmark::DoNotOptimize(ok);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.SetItemsProcessed(state.iterations() * polycount);
}

void sizes(benchmark::internal::Benchmark* b)
{
    for (long n : {10'000L, 100'000L, 1'000'000L})
        for (long threads : {1L, 0L})
            b->Args({n, threads});
    b->ArgNames({"triangles", "threads"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(read_text)->Apply(sizes);
BENCHMARK(write_text)->Apply(sizes);
BENCHMARK(orient)->Apply(sizes);
BENCHMARK(write_page)
    ->ArgNames({"triangles"})
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();

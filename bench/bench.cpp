// Reading, writing and orienting generated meshes in memory: MB/s and triangles/s per step.
// Arguments of each case: triangle count, then threads (0: every processor).
#include "base/fd_io.h"
#include "base/parallel.h"
#include "base/polygon_list.h"
#include "base/types.h"
#include "core/orient.h"
#include "core/text_format.h"
#include "core/transform.h"
#include "core/vertex_index.h"
#include "mesh.h"
#include "page/html_page.h"

#include <benchmark/benchmark.h>

#include <map>
#include <stdexcept>
#include <thread>

using namespace polywind;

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

polygon_list polylist;

void load(const std::string& text)
{
    if (input_file(memory_source(text.data(), text.size()), polylist) != fault::none)
        throw std::runtime_error("generated mesh does not read");
}

// The threads of a case: its second argument, 0 for every processor.
text_options threads_of(benchmark::State& state)
{
    text_options how;
    how.threads = static_cast<unsigned>(state.range(1));
    return how;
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
    const text_options how = threads_of(state);
    const std::string& text = torus_text(state.range(0));
    for (auto _ : state) {
        fault f = input_file(memory_source(text.data(), text.size()), polylist, how);
        benchmark::DoNotOptimize(f);
        benchmark::DoNotOptimize(polylist.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.SetItemsProcessed(state.iterations() * std::int64_t(polylist.size()));
}

void write_text(benchmark::State& state)
{
    const text_options how = threads_of(state);
    load(torus_text(state.range(0)));
    std::size_t bytes = 0;
    sink out = discard(bytes);
    for (auto _ : state) {
        fault f = output_file(polylist, out, how);
        benchmark::DoNotOptimize(f);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.SetItemsProcessed(state.iterations() * std::int64_t(polylist.size()));
}

// The walk changes the list, so every round starts again from the list as read.
void orient(benchmark::State& state)
{
    const text_options how = threads_of(state);
    load(torus_text(state.range(0)));
    const std::vector<polygon> as_read(polylist.begin(), polylist.end());
    std::size_t bytes = 0;
    sink report = discard(bytes);
    for (auto _ : state) {
        state.PauseTiming();
        polylist = as_read;
        state.ResumeTiming();
        fault f = normalize(polylist, report, how.threads);
        benchmark::DoNotOptimize(f);
        benchmark::DoNotOptimize(polylist.data());
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(polylist.size()));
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
        bool ok = write_html_page(list, report, "{}", "torus.txt", out);
        benchmark::DoNotOptimize(ok);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.SetItemsProcessed(state.iterations() * std::int64_t(polylist.size()));
}

// Copies stacked on one edge (shape 0), or triangles that hold a point twice around that point
// (shape 1), behind one triangle they all join: the walk makes about two visits a triangle, and
// each must cost the same however many copies there are. Triangles/s stays level from size to
// size; a scan of the crowd at each visit falls tenfold a step.
void orient_crowded(benchmark::State& state)
{
    const long copies = state.range(0);
    const bool stacked = state.range(1) == 0;
    std::vector<polygon> as_made{stacked ? polygon{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}
                                         : polygon{{1, 0, 0}, {0, 0, 0}, {0, 1, 0}}};
    for (long i = 1; i <= copies; i++)
        as_made.push_back(stacked ? polygon{{0, 0, 0}, {1, 0, 0}, {0, -1, 0}}
                                  : polygon{{0, 0, 0}, {0, 0, 0}, {float(i), -1, 0}});
    std::vector<polygon> list;
    std::size_t bytes = 0;
    sink report = discard(bytes);
    for (auto _ : state) {
        state.PauseTiming();
        list = as_made;
        state.ResumeTiming();
        fault f = normalize(list, report);
        benchmark::DoNotOptimize(f);
        benchmark::DoNotOptimize(list.data());
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(as_made.size()));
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
BENCHMARK(orient_crowded)
    ->ArgsProduct({{10'000, 100'000, 1'000'000}, {0, 1}})
    ->ArgNames({"copies", "shape"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(write_page)
    ->ArgNames({"triangles"})
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();

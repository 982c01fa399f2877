// Work spread over threads: one pool for the whole process, and one loop idiom over it.
// Every caller's result is the same on any number of threads; only the time changes.
#pragma once

#include <algorithm>
#include <cstddef>

namespace polywind {

// The processors this process may run on (taskset, cgroups' cpusets), at least 1; read once.
unsigned processors();

// The threads a step over items things takes when asked for `asked` (0: processors()): one for
// a short list, whose rounds on the pool would cost more than they save.
unsigned threads_for(std::size_t items, unsigned asked);

// Runs call(context, 0) .. call(context, tasks - 1) once each on up to threads threads, this one
// among them. The first exception of any task is rethrown here once every thread has stopped.
// A round asked for while another runs, or from inside a task, runs on its caller alone.
void run_on_pool(std::size_t tasks, std::size_t threads, void (*call)(const void*, std::size_t),
                 const void* context);

// job(0) .. job(tasks - 1), each once, on up to threads threads; as run_on_pool.
template <class F> void run_tasks(std::size_t tasks, unsigned threads, const F& job)
{
    run_on_pool(
        tasks, threads, [](const void* f, std::size_t i) { (*static_cast<const F*>(f))(i); }, &job);
}

// job(lo, hi) over [0, total) in ranges of grain, on up to threads threads.
template <class F>
void run_ranges(std::size_t total, std::size_t grain, unsigned threads, const F& job)
{
    run_tasks((total + grain - 1) / grain, threads,
              [&](std::size_t t) { job(t * grain, std::min(total, (t + 1) * grain)); });
}

} // namespace polywind

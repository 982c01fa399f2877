// The pool of threads behind every parallel step.
#include "base/parallel.h"

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <exception>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <thread>
#include <utility>

namespace polywind {

// More threads than processors only take turns, so the count is of those the run may use.
unsigned processors()
{
    static const unsigned count = [] {
        cpu_set_t set;
        if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
            return static_cast<unsigned>(CPU_COUNT(&set));
        unsigned n = std::thread::hardware_concurrency();
        return n ? n : 1;
    }();
    return count;
}

unsigned threads_for(std::size_t items, unsigned asked)
{
    // A few thousand polygons take tens of microseconds on one thread: as long as a round
    // takes to get going on the others.
    const std::size_t short_list = 4096;
    if (items <= short_list)
        return 1;
    return asked ? asked : processors();
}

// Starting a thread costs tens of microseconds, and the steps hand out work in rounds dozens
// of times a run: the threads are started once, on first need, and wait between rounds. Only
// one round runs at a time.
namespace {
struct pool {
    std::mutex lock;
    std::condition_variable wake, idle;
    std::size_t started = 0;
    bool running = false;
    std::size_t wanted = 0; // helpers still to join this round
    std::size_t inside = 0; // helpers at work on it
    // The round: tasks handed out in order until none is left or one has failed.
    void (*call)(const void*, std::size_t) = nullptr;
    const void* context = nullptr;
    std::size_t tasks = 0;
    std::atomic<std::size_t> next{0};
    std::exception_ptr failure;

    void work()
    {
        try {
            for (std::size_t i; (i = next.fetch_add(1)) < tasks;)
                call(context, i);
        } catch (...) {
            std::lock_guard<std::mutex> hold(lock);
            if (!failure)
                failure = std::current_exception();
            next = tasks;
        }
    }
    void serve();
};

// Set on a thread while it runs tasks of a round.
thread_local bool in_round = false;

void pool::serve()
{
    in_round = true;
    std::unique_lock<std::mutex> hold(lock);
    for (;;) {
        wake.wait(hold, [&] { return wanted > 0; });
        wanted--;
        inside++;
        hold.unlock();
        work();
        hold.lock();
        if (--inside == 0)
            idle.notify_all();
    }
}

// A task's frames are a few kilobytes (the deepest is a number's digits), so a helper's stack
// is kept small: the default reserves 8 MiB of address space a thread, which a run under a
// limit on it (ulimit -v) could not spare for a dozen threads. The sanitizers' frames are
// several times larger.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
const std::size_t helper_stack_bytes = std::size_t(4) << 20;
#else
const std::size_t helper_stack_bytes = std::size_t(256) << 10;
#endif

void* serve_pool(void* p)
{
    static_cast<pool*>(p)->serve();
    return nullptr;
}

// Starts one detached helper on p; false when the system gives no thread.
bool start_helper(pool& p)
{
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0)
        return false;
    pthread_t id;
    bool ok = pthread_attr_setstacksize(&attr, helper_stack_bytes) == 0 &&
              pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED) == 0 &&
              pthread_create(&id, &attr, serve_pool, &p) == 0;
    pthread_attr_destroy(&attr);
    return ok;
}

// Never destroyed: its threads wait on it until the process ends.
pool& the_pool()
{
    static pool* p = new pool;
    return *p;
}
} // namespace

void run_on_pool(std::size_t tasks, std::size_t threads, void (*call)(const void*, std::size_t),
                 const void* context)
{
    auto alone = [&] {
        for (std::size_t i = 0; i < tasks; i++)
            call(context, i);
    };
    if (std::min(threads, tasks) <= 1 || in_round)
        return alone();
    const std::size_t helpers = std::min(threads, tasks) - 1; // this thread is the last one
    pool& p = the_pool();
    std::unique_lock<std::mutex> hold(p.lock);
    if (p.running) {
        hold.unlock();
        return alone();
    }
    // The pool's threads take no signal: a stop signal reaches the thread that handles it.
    // One that cannot start leaves the rest to the threads already there, this one among them.
    while (p.started < helpers) {
        sigset_t all, old;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &old);
        bool ok = start_helper(p);
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
        if (!ok)
            break;
        p.started++;
    }
    p.running = true;
    p.call = call;
    p.context = context;
    p.tasks = tasks;
    p.next = 0;
    p.failure = nullptr;
    p.wanted = std::min(helpers, p.started);
    hold.unlock();
    p.wake.notify_all();
    in_round = true;
    p.work();
    in_round = false;
    hold.lock();
    // Helpers that have not woken yet stay out: the round is over once those inside are done.
    p.wanted = 0;
    p.idle.wait(hold, [&] { return p.inside == 0; });
    p.running = false;
    std::exception_ptr failure = std::exchange(p.failure, nullptr);
    hold.unlock();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace polywind

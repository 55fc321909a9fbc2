#pragma once
// The shared multi-threaded runtime: command tasks, the polling task and the start-up's
// waits all run here. Bodies block (database, HTTP, printer), so the pool is sized well
// above the core count: a task waiting for a pooled connection must not starve the others.
#include <functional>
#include <future>
#include <memory>
#include <type_traits>

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

namespace pos::runtime {

asio::thread_pool& pool();

// Runs `task` on a worker thread; nobody waits for it.
template <class F>
void spawn(F&& task) {
    asio::post(pool(), std::forward<F>(task));
}

// Runs `task` on the runtime and waits for its result (for the main thread, which is not a
// worker). An exception of the task is rethrown to the caller.
template <class F>
auto block_on(F&& task) -> std::invoke_result_t<F> {
    using R = std::invoke_result_t<F>;
    // The worker owns its share of the task: it may still be returning from it after the
    // result is ready and this caller has gone on.
    auto job = std::make_shared<std::packaged_task<R()>>(std::forward<F>(task));
    auto result = job->get_future();
    asio::post(pool(), [job] { (*job)(); });
    return result.get();
}

}  // namespace pos::runtime

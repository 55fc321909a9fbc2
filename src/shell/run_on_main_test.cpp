#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "shell/shell.hpp"

namespace {

// Replies and events from workers must reach WebKit on the main thread only, also while the
// loop iterates the way GtkApplication's does (acquiring and releasing the context each turn).
TEST(RunOnMain, WorkersJobsRunOnTheLoopThread) {
    const auto main_id = std::this_thread::get_id();
    constexpr int kJobs = 4 * 500;
    std::atomic<int> done{0};
    std::atomic<int> off_main{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w) {
        workers.emplace_back([&] {
            for (int i = 0; i < kJobs / 4; ++i) {
                pos::shell::run_on_main([&] {
                    if (std::this_thread::get_id() != main_id) ++off_main;
                    ++done;
                });
                if (i % 50 == 0) std::this_thread::yield();
            }
        });
    }
    while (done < kJobs) g_main_context_iteration(nullptr, FALSE);
    for (auto& t : workers) t.join();
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    EXPECT_EQ(done, kJobs);
    EXPECT_EQ(off_main, 0);
}

TEST(RunOnMain, InsideTheLoopRunsAtOnce) {
    bool inner = false;
    bool outer = false;
    pos::shell::run_on_main([&] {
        pos::shell::run_on_main([&] { inner = true; });
        EXPECT_TRUE(inner);
        outer = true;
    });
    while (!outer) g_main_context_iteration(nullptr, TRUE);
    EXPECT_TRUE(inner);
}

}  // namespace

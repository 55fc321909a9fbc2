#include "state/runtime.hpp"

#include <algorithm>
#include <thread>

namespace pos::runtime {

asio::thread_pool& pool() {
    static asio::thread_pool workers(std::max(16u, 2 * std::thread::hardware_concurrency()));
    return workers;
}

}  // namespace pos::runtime

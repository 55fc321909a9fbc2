#include "app/run.hpp"

namespace pos::app {
int run(int, char**) { return 0; }
}  // namespace pos::app

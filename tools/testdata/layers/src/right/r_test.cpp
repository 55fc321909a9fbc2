#include "high/h.hpp"  // indented, still an include
#include "low/a.hpp"

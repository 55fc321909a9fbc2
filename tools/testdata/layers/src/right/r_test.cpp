#include "low/a.hpp"
  #  include "high/h.hpp"  // indented, still an include

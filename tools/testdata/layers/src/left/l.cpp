#include "left/l.hpp"
#include "low/a.hpp"
#include "right/r.hpp"

#include "high/h.hpp"

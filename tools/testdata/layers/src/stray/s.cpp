#include "low/a.hpp"

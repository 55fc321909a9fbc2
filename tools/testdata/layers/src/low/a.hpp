#pragma once
#include <string>

#include "b.hpp"
#include "low/b.hpp"
#include "support/fixture.hpp"
#include "high/h.hpp"

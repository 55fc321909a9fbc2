#pragma once
#include <string>

#include "b.hpp"
#include "high/h.hpp"
#include "low/b.hpp"
#include "support/fixture.hpp"

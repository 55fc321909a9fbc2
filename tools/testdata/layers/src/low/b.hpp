#pragma once
// #include "high/h.hpp" stays a comment

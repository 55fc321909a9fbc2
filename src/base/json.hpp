#pragma once
// nlohmann's JSON values, compiled once for the whole program. The two value classes the code
// uses (json for what arrives, ordered_json for what is written) are explicitly instantiated in
// json_value.cpp and json_ordered.cpp; every other file includes this header instead of
// <nlohmann/json.hpp>, so it uses those copies rather than compiling its own. In a sanitizer
// build that saves several seconds of compiler time in every file that touches JSON.
// (Inline members may still be inlined by an optimising build.)
#include <nlohmann/json.hpp>

extern template class nlohmann::basic_json<>;
extern template class nlohmann::basic_json<nlohmann::ordered_map>;

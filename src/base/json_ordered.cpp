// The one compiled copy of nlohmann::ordered_json (see base/json.hpp).
#include "base/json.hpp"

template class nlohmann::basic_json<nlohmann::ordered_map>;

// The one compiled copy of nlohmann::json (see base/json.hpp).
#include "base/json.hpp"

template class nlohmann::basic_json<>;

#pragma once
// Wire shape of the first-run status.
#include "models/ids.hpp"
#include "wire/record.hpp"

namespace pos::setup {

struct SetupStatus {
    bool hasManager = false;  // a non-archived manager exists
    bool isReady = false;     // always equal to hasManager
};
POS_RECORD(SetupStatus, hasManager, isReady);

}  // namespace pos::setup

#pragma once
// Wire shapes of staff users. A PIN only ever travels in requests; no reply carries it or its
// hash.
#include <string>

#include "models/enums.hpp"
#include "models/ids.hpp"
#include "wire/record.hpp"
#include "wire/text.hpp"

namespace pos::users {

struct User {
    UserId id;
    std::string name;
    UserRole role{};
    bool isArchived = false;
};
POS_RECORD(User, id, name, role, isArchived);

struct CreateUserDto {
    wire::LineName name;
    UserRole role{};
    std::string pin;  // in clear; only its hash is stored
};
POS_RECORD(CreateUserDto, name, role, pin);

struct UpdateUserDto {
    wire::LineName name;
    UserRole role{};
    std::string pin;  // a new PIN, or the empty text to keep the current one
};
POS_RECORD(UpdateUserDto, name, role, pin);

}  // namespace pos::users

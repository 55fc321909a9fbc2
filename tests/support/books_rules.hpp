#pragma once
// The rules of the stored books (books_rules.sql beside this file), shared with the kill run's
// outside check so that both read the books by the same statements.
#include <string>
#include <vector>

namespace pos::test_support {

// Every statement of books_rules.sql, in file order, without its comment lines and its ";".
std::vector<std::string> books_rules();

}  // namespace pos::test_support

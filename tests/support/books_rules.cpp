#include "books_rules.hpp"

#include <fstream>
#include <stdexcept>

namespace pos::test_support {

std::vector<std::string> books_rules() {
    const std::string file = std::string(POS_SOURCE_DIR) + "/tests/support/books_rules.sql";
    std::ifstream in(file);
    if (!in) throw std::runtime_error("cannot read " + file);
    std::vector<std::string> rules;
    std::string statement;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line.starts_with("--")) continue;
        if (line.ends_with(";")) {
            rules.push_back(statement + line.substr(0, line.size() - 1));
            statement.clear();
        } else {
            statement += line + "\n";
        }
    }
    if (!statement.empty()) throw std::runtime_error("unterminated statement in " + file);
    return rules;
}

}  // namespace pos::test_support

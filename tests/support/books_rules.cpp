#include "support/books_rules.hpp"

#include <fstream>
#include <stdexcept>

namespace pos::test_support {

std::vector<std::string> books_rules() {
    std::ifstream in(POS_BOOKS_RULES);
    if (!in) throw std::runtime_error(std::string("cannot read ") + POS_BOOKS_RULES);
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
    if (!statement.empty()) throw std::runtime_error(std::string("unterminated statement in ") + POS_BOOKS_RULES);
    return rules;
}

}  // namespace pos::test_support

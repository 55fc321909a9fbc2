#include "shell/dialog_answers.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace pos::shell {

std::optional<DialogAnswers> DialogAnswers::from_environment() {
#ifdef POS_TEST_SEAMS
    const char* file = std::getenv("POS_TEST_DIALOG_ANSWERS");
    if (file != nullptr && *file != '\0') return DialogAnswers(file);
#endif
    return std::nullopt;
}

DialogAnswer DialogAnswers::take() {
    std::string text;
    {
        std::ifstream in(file_, std::ios::binary);
        if (!in) return DialogAnswer{std::nullopt, true};
        std::ostringstream buffer;
        buffer << in.rdbuf();
        text = buffer.str();
    }
    if (text.empty()) return DialogAnswer{std::nullopt, true};
    auto end = text.find('\n');
    std::string line = text.substr(0, end);
    std::string rest = end == std::string::npos ? std::string() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    {
        std::ofstream out(file_, std::ios::binary | std::ios::trunc);
        out << rest;
    }
    if (line.empty()) return DialogAnswer{std::nullopt, false};
    return DialogAnswer{line, false};
}

}  // namespace pos::shell

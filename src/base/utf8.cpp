#include "base/utf8.hpp"

namespace pos {

std::u32string decode_utf8(std::string_view bytes) {
    std::u32string out;
    out.reserve(bytes.size());
    std::size_t at = 0;
    while (at < bytes.size()) out.push_back(next_code_point(bytes, at));
    return out;
}

}  // namespace pos

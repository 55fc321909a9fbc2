#pragma once
// The machine identifier this machine should give, worked out here apart from the program's
// own reading: the trail's tests compare with the machine, not with the function they test.
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace pos::test_support {

// The host text the program falls back to when nothing names the machine.
inline constexpr std::string_view kFallbackMachineHost = "TALMENO-POS-UNKNOWN-HOST";

inline std::string expected_machine_identifier() {
    constexpr const char* blanks = " \t\n\r\f\v";
    for (const char* file : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        std::ifstream in(file, std::ios::binary);
        if (!in) continue;
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto first = text.find_first_not_of(blanks);
        if (first == std::string::npos) continue;
        return text.substr(first, text.find_last_not_of(blanks) - first + 1);
    }
    for (const char* variable : {"HOSTNAME", "COMPUTERNAME"})
        if (const char* host = std::getenv(variable)) return "HWID-" + std::string(host);
    return "HWID-" + std::string(kFallbackMachineHost);
}

}  // namespace pos::test_support

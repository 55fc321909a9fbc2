/*
 * Parses the two id texts, then takes one device through open, descriptor, driver detach, claim,
 * bulk write, release and close, each step through the UsbApi table it is given. The ids are
 * checked before the table is touched, so a malformed setting never reaches the USB library. A
 * failure returns a Czech text after undoing just what was done: nothing before the open, a close
 * before the claim, a release and a close after it. The shorter overload fetches a table from
 * usb_api() for every call.
 */
#include "printer/transport.hpp"

#include <climits>

namespace pos::printer {

std::optional<std::uint16_t> parse_usb_id(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    // Tested after the sign is dropped, so that a lone "+" is refused too and does not parse as 0.
    if (text.empty()) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : text) {
        int digit = 0;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return std::nullopt;
        value = value * 16 + static_cast<std::uint32_t>(digit);
        // Checked after each digit, so the 32-bit value cannot wrap: it is at most FFFF before a
        // step and FFFFF after it. The fifth digit of "10000" makes 65536 and the id is refused,
        // while "0004b8" passes as 1208.
        if (value > 0xFFFF) return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

std::string usb_error_text(int result) {
    switch (result) {
        case -1: return "Input/Output Error";
        case -2: return "Invalid parameter";
        case -3: return "Access denied (insufficient permissions)";
        case -4: return "No such device (it may have been disconnected)";
        case -5: return "Entity not found";
        case -6: return "Resource busy";
        case -7: return "Operation timed out";
        case -8: return "Overflow";
        case -9: return "Pipe error";
        case -10: return "System call interrupted (perhaps due to signal)";
        case -11: return "Insufficient memory";
        case -12: return "Operation not supported or unimplemented on this platform";
        default: return "Other error";
    }
}

namespace {

struct OutEndpoint {
    std::uint8_t address;
    int interface_number;
};

std::optional<OutEndpoint> first_bulk_out(const UsbConfig& config) {
    for (const auto& interface : config.interfaces) {
        for (const auto& setting : interface.alt_settings) {
            for (const auto& ep : setting.endpoints) {
                // Bit 7 of the address is the direction, 0 for OUT, and the low two bits of the
                // attributes are the transfer type, 2 for bulk. Address 0x81 fails on the
                // direction, attributes 0x03 on the type.
                if ((ep.address & 0x80) == 0 && (ep.attributes & 0x03) == 2)
                    return OutEndpoint{ep.address, setting.interface_number};
            }
        }
    }
    return std::nullopt;
}

constexpr int kIoError = -1;

}  // namespace

std::optional<std::string> usb_print_raw(const UsbApi& api, const PrintJob& job, std::string_view vid,
                                         std::string_view pid) {
    const auto vendor = parse_usb_id(vid);
    if (!vendor) return "Neplatný formát Vendor ID v nastavení";
    const auto product = parse_usb_id(pid);
    if (!product) return "Neplatný formát Product ID v nastavení";

    UsbDevice device = api.open(*vendor, *product);
    if (device == nullptr) return "Tiskárna nenalezena. Zkontroluj USB kabel a udev pravidla.";

    const auto config = api.config_descriptor(device);
    const auto endpoint = config ? first_bulk_out(*config) : std::nullopt;
    if (!endpoint) {
        api.close(device);
        return "Nenalezen výstupní port na tiskárně";
    }
    // A detach that fails leaves the claim to report it.
    if (api.kernel_driver_active(device, endpoint->interface_number) == 1)
        api.detach_kernel_driver(device, endpoint->interface_number);
    if (const int claimed = api.claim_interface(device, endpoint->interface_number); claimed != 0) {
        api.close(device);
        return "Nelze otevřít rozhraní: " + usb_error_text(claimed);
    }

    std::optional<std::string> error;
    // The table takes the length as an int, which a larger size would not fit. Such a job is
    // reported as an overflow with no byte sent.
    if (job.size() > static_cast<std::size_t>(INT_MAX)) {
        error = "Chyba zápisu: " + usb_error_text(-8);
    } else {
        const int length = static_cast<int>(job.size());
        int transferred = 0;
        const int result =
            api.bulk_transfer(device, endpoint->address, job.data(), length, &transferred, kWriteTimeoutMs);
        // Only a job the printer took whole counts as printed: a receipt cut short must not be
        // reported as done. A timeout or interruption keeps its own text even after some bytes;
        // a short write without an error code is an I/O failure.
        if (result == 0 && transferred < length) error = "Chyba zápisu: " + usb_error_text(kIoError);
        else if (result != 0) error = "Chyba zápisu: " + usb_error_text(result);
    }
    // A failed write gets here too, because its text is kept in error and not returned at once.
    api.release_interface(device, endpoint->interface_number);
    api.close(device);
    return error;
}

std::optional<std::string> usb_print_raw(const PrintJob& job, std::string_view vid, std::string_view pid) {
    return usb_print_raw(usb_api(), job, vid, pid);
}

}  // namespace pos::printer

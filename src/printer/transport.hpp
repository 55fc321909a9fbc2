#pragma once
// Delivery of one print job to the USB receipt printer: the first device with the configured
// vendor and product id, its first bulk OUT endpoint in configuration 0, one bulk transfer of
// the whole job. No handle outlives a job; the only lasting state is libusb's default context.
//
// The USB calls go through a table (UsbApi) so that the walk over the descriptor, the claim and
// the write can be driven by a scripted device in tests; the program binds it to libusb 1.0.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "printer/job.hpp"

namespace pos::printer {

struct UsbEndpoint {
    std::uint8_t address = 0;
    std::uint8_t attributes = 0;
};
struct UsbAltSetting {
    int interface_number = 0;
    std::vector<UsbEndpoint> endpoints;
};
struct UsbInterface {
    std::vector<UsbAltSetting> alt_settings;
};
struct UsbConfig {
    std::vector<UsbInterface> interfaces;
};

// An open device, as the table hands it out.
using UsbDevice = void*;

// libusb's calls, one member each; results are libusb's codes (0 success, negative failures).
struct UsbApi {
    // The first device with that pair, opened; null when there is none or it cannot be opened
    // (a libusb that cannot start counts as no device).
    std::function<UsbDevice(std::uint16_t vid, std::uint16_t pid)> open;
    // Configuration 0 as its descriptor lists it; none when it cannot be read.
    std::function<std::optional<UsbConfig>(UsbDevice)> config_descriptor;
    std::function<int(UsbDevice, int interface_number)> kernel_driver_active;
    std::function<int(UsbDevice, int interface_number)> detach_kernel_driver;
    std::function<int(UsbDevice, int interface_number)> claim_interface;
    std::function<int(UsbDevice, std::uint8_t endpoint, const std::uint8_t* data, int length, int* transferred,
                      unsigned timeout_ms)>
        bulk_transfer;
    std::function<int(UsbDevice, int interface_number)> release_interface;
    std::function<void(UsbDevice)> close;
};

// The table the program uses: libusb, or in test-seam builds with POS_TEST_PRINTER_CAPTURE set
// and not empty, a device that writes every job to the next free job-NNNN.bin of that folder.
UsbApi usb_api();
// libusb 1.0 itself.
const UsbApi& libusb_api();

// A USB id as the settings hold it: an optional "+", then hexadecimal digits of value at most
// FFFF (leading zeros allowed). No "0x", no spaces, no minus sign.
std::optional<std::uint16_t> parse_usb_id(std::string_view text);

// libusb's result as the error texts show it.
std::string usb_error_text(int result);

// Writes `job` to the printer; none on success, else the Czech error text. Succeeds only when
// every byte was accepted. Never retried, never split.
std::optional<std::string> usb_print_raw(const UsbApi& api, const PrintJob& job, std::string_view vid,
                                         std::string_view pid);
std::optional<std::string> usb_print_raw(const PrintJob& job, std::string_view vid, std::string_view pid);

inline constexpr unsigned kWriteTimeoutMs = 5000;

}  // namespace pos::printer

// The transport against a scripted device: which ids pass, which endpoint is written, what
// each failure says, and that every claim is released and every open device closed.
#include "printer/transport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pos::printer {
namespace {

// The defaults describe a printer that works: interface 0 with one bulk OUT endpoint, no kernel
// driver bound, a claim and a write that succeed. A case sets just the fields in which its device
// differs.
struct Script {
    bool present = true;
    std::optional<UsbConfig> config = UsbConfig{{UsbInterface{{UsbAltSetting{0, {UsbEndpoint{0x02, 0x02}}}}}}};
    int driver_active = 0;
    int claim = 0;
    int result = 0;
    int accepted = -1;  // bytes the device takes; -1: all
};

// The calls record order and arguments. The counters take in successful opens and claims alone, so
// that they can be compared with the closes and releases.
struct Log {
    std::vector<std::string> calls;
    std::vector<std::uint8_t> written;
    int opened = 0;
    int closed = 0;
    int claimed = 0;
    int released = 0;
    std::uint16_t vid = 0;
    std::uint16_t pid = 0;
};

// The lambdas keep references to s and log, so both must outlive the returned table. The tests
// pass it as a temporary that is gone at the end of the statement.
UsbApi scripted(const Script& s, Log& log) {
    // Its address serves as a handle that is not null; no lambda reads through it.
    static int device = 0;
    UsbApi api;
    api.open = [&s, &log](std::uint16_t vid, std::uint16_t pid) -> UsbDevice {
        log.calls.push_back("open");
        log.vid = vid;
        log.pid = pid;
        if (!s.present) return nullptr;
        ++log.opened;
        return &device;
    };
    api.config_descriptor = [&s, &log](UsbDevice) {
        log.calls.push_back("config");
        return s.config;
    };
    api.kernel_driver_active = [&s, &log](UsbDevice, int i) {
        log.calls.push_back("driver? " + std::to_string(i));
        return s.driver_active;
    };
    api.detach_kernel_driver = [&log](UsbDevice, int i) {
        log.calls.push_back("detach " + std::to_string(i));
        return -5;  // its outcome is ignored
    };
    api.claim_interface = [&s, &log](UsbDevice, int i) {
        log.calls.push_back("claim " + std::to_string(i));
        // A refused claim must not be released, so counting it would break the comparison of
        // claimed with released.
        if (s.claim == 0) ++log.claimed;
        return s.claim;
    };
    api.bulk_transfer = [&s, &log](UsbDevice, std::uint8_t ep, const std::uint8_t* data, int length, int* transferred,
                                   unsigned timeout) {
        log.calls.push_back("write " + std::to_string(ep) + " " + std::to_string(timeout));
        // The count is reported whatever the result is, so a case can join an error to a partial
        // write: accepted 3 with result -7 is a timeout after three of the seven bytes of kJob. A
        // count above the job's length would read past its end.
        const int n = s.accepted < 0 ? length : s.accepted;
        log.written.assign(data, data + n);
        *transferred = n;
        return s.result;
    };
    api.release_interface = [&log](UsbDevice, int i) {
        log.calls.push_back("release " + std::to_string(i));
        ++log.released;
        return 0;
    };
    api.close = [&log](UsbDevice) {
        log.calls.push_back("close");
        ++log.closed;
    };
    return api;
}

const PrintJob kJob = {0x1B, 0x40, 'a', 0x0A, 0x1B, 0x64, 0x02};

// A refused id must leave the call log empty, which proves that both texts are parsed before the
// device is opened.
TEST(Transport, IdTexts) {
    struct Case {
        const char* vid;
        const char* pid;
        std::optional<std::string> error;
        std::uint16_t parsed_vid = 0;
    };
    const char* bad_vid = "Neplatný formát Vendor ID v nastavení";
    const char* bad_pid = "Neplatný formát Product ID v nastavení";
    // The bad texts leave parse_usb_id at different points: "+" is empty once the sign is dropped,
    // "0x04b8" stops at the x, and "10000" is one above the largest id. The good ones cover the
    // sign, leading zeros, capitals and the upper limit.
    const Case cases[] = {
        {"0x04b8", "0202", bad_vid},
        {" 04b8", "0202", bad_vid},
        {"04b8 ", "0202", bad_vid},
        {"-1", "0202", bad_vid},
        {"+", "0202", bad_vid},
        {"", "0202", bad_vid},
        {"10000", "0202", bad_vid},
        {"04g8", "0202", bad_vid},
        {"0x04b8", "0x0202", bad_vid},  // both bad: the vendor only
        {"04b8", "-0202", bad_pid},
        {"04b8", "", bad_pid},
        {"+04b8", "0202", std::nullopt, 0x04B8},
        {"0004b8", "0202", std::nullopt, 0x04B8},
        {"04B8", "0202", std::nullopt, 0x04B8},
        {"ffff", "0202", std::nullopt, 0xFFFF},
    };
    for (const auto& c : cases) {
        Script s;
        Log log;
        EXPECT_EQ(usb_print_raw(scripted(s, log), kJob, c.vid, c.pid), c.error) << c.vid << " " << c.pid;
        if (c.error) {
            EXPECT_TRUE(log.calls.empty()) << c.vid << ": the USB library was touched";
        } else {
            EXPECT_EQ(log.vid, c.parsed_vid) << c.vid;
            EXPECT_EQ(log.pid, 0x0202);
        }
    }
}

// The call list is compared as a whole, so a step that is missing, added or out of order fails
// even when the returned text is right.
TEST(Transport, Devices) {
    struct Case {
        const char* name;
        Script script;
        std::optional<std::string> error;
        std::vector<std::string> calls;
    };
    // Only address 0x04 is both bulk and OUT: interface 0 has interrupt endpoints in both
    // directions, and interface 1 lists a bulk IN endpoint first. The claim and the release must
    // therefore name interface 1.
    const UsbConfig interrupt_then_bulk{{
        UsbInterface{{UsbAltSetting{0, {UsbEndpoint{0x81, 0x03}, UsbEndpoint{0x03, 0x03}}}}},
        UsbInterface{{UsbAltSetting{1, {UsbEndpoint{0x82, 0x02}, UsbEndpoint{0x04, 0x02}}}}},
    }};
    // The first endpoint is bulk but IN, so a match on the transfer type alone would choose it
    // wrongly.
    const UsbConfig in_only{{UsbInterface{{UsbAltSetting{0, {UsbEndpoint{0x81, 0x02}, UsbEndpoint{0x82, 0x03}}}}}}};
    // The full sequence for the default script. Failing writes expect it too, since release and
    // close follow whatever the write returned. The 5000 is kWriteTimeoutMs.
    const std::vector<std::string> whole = {"open",         "config",    "driver? 0", "claim 0",
                                            "write 2 5000", "release 0", "close"};
    const char* write_error = "Chyba zápisu: ";
    const std::string no_port = "Nenalezen výstupní port na tiskárně";
    // A detach happens only when the driver query returns exactly 1, so -12 goes straight to the
    // claim. With a driver bound, the scripted detach fails and the job still prints, because the
    // claim decides. Result 0 with 6 of 7 bytes is the case where usb_print_raw supplies the I/O
    // error itself.
    const Case cases[] = {
        {"a printer", {}, std::nullopt, whole},
        {"no device", {.present = false}, "Tiskárna nenalezena. Zkontroluj USB kabel a udev pravidla.", {"open"}},
        {"bulk OUT on interface 1 behind an interrupt endpoint",
         {.config = interrupt_then_bulk},
         std::nullopt,
         {"open", "config", "driver? 1", "claim 1", "write 4 5000", "release 1", "close"}},
        {"IN endpoints only", {.config = in_only}, no_port, {"open", "config", "close"}},
        {"unreadable descriptor", {.config = std::nullopt}, no_port, {"open", "config", "close"}},
        {"kernel driver bound",
         {.driver_active = 1},
         std::nullopt,
         {"open", "config", "driver? 0", "detach 0", "claim 0", "write 2 5000", "release 0", "close"}},
        {"driver query failing", {.driver_active = -12}, std::nullopt, whole},
        {"claim refused",
         {.claim = -6},
         "Nelze otevřít rozhraní: Resource busy",
         {"open", "config", "driver? 0", "claim 0", "close"}},
        {"timeout after part of the job",
         {.result = -7, .accepted = 3},
         std::string(write_error) + "Operation timed out",
         whole},
        {"interrupted after part of the job",
         {.result = -10, .accepted = 3},
         std::string(write_error) + "System call interrupted (perhaps due to signal)",
         whole},
        {"timeout with nothing sent",
         {.result = -7, .accepted = 0},
         std::string(write_error) + "Operation timed out",
         whole},
        {"success short of bytes",
         {.result = 0, .accepted = 6},
         std::string(write_error) + "Input/Output Error",
         whole},
        {"pipe error", {.result = -9, .accepted = 0}, std::string(write_error) + "Pipe error", whole},
        {"an unknown result", {.result = -99, .accepted = 0}, std::string(write_error) + "Other error", whole},
    };
    for (const auto& c : cases) {
        Log log;
        EXPECT_EQ(usb_print_raw(scripted(c.script, log), kJob, "04b8", "0202"), c.error) << c.name;
        EXPECT_EQ(log.calls, c.calls) << c.name;
        EXPECT_EQ(log.opened, log.closed) << c.name << ": an open device was left open";
        EXPECT_EQ(log.claimed, log.released) << c.name << ": a claim was not released";
        if (!c.error) {
            EXPECT_EQ(log.written, kJob) << c.name;
        }
    }
}

// The codes -13 and 1 lie outside the known range on either side and must share the fallback text.
TEST(Transport, ErrorTexts) {
    const std::pair<int, const char*> cases[] = {
        {-1, "Input/Output Error"},
        {-2, "Invalid parameter"},
        {-3, "Access denied (insufficient permissions)"},
        {-4, "No such device (it may have been disconnected)"},
        {-5, "Entity not found"},
        {-6, "Resource busy"},
        {-7, "Operation timed out"},
        {-8, "Overflow"},
        {-9, "Pipe error"},
        {-10, "System call interrupted (perhaps due to signal)"},
        {-11, "Insufficient memory"},
        {-12, "Operation not supported or unimplemented on this platform"},
        {-13, "Other error"},
        {1, "Other error"},
    };
    for (const auto& [code, text] : cases) EXPECT_EQ(usb_error_text(code), text) << code;
}

// libusb itself: no device answers to this pair here (or libusb cannot start without a USB file
// system), and either way the operator reads the no-printer text.
TEST(Transport, TheRealBindingWithAnAbsentPrinter) {
    // Both ids are well formed, so the call gets past the parsing and into libusb. Passing
    // libusb_api() directly keeps a capture folder set in the environment from taking the job.
    EXPECT_EQ(usb_print_raw(libusb_api(), kJob, "fffe", "fffd"),
              "Tiskárna nenalezena. Zkontroluj USB kabel a udev pravidla.");
}

}  // namespace
}  // namespace pos::printer

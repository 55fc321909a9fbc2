// The transport table bound to libusb 1.0, and in test-seam builds the capture device that
// stands in for a printer.
#include <libusb.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "printer/transport.hpp"

namespace pos::printer {

namespace {

// libusb's default context, started on first use and kept for the life of the process. A
// machine without a USB file system cannot start it: that is a printer that is not there.
bool libusb_ready() {
    static const bool ready = libusb_init(nullptr) == 0;
    return ready;
}

libusb_device_handle* handle(UsbDevice d) { return static_cast<libusb_device_handle*>(d); }

std::optional<UsbConfig> read_config(UsbDevice d) {
    libusb_config_descriptor* raw = nullptr;
    if (libusb_get_config_descriptor(libusb_get_device(handle(d)), 0, &raw) != 0 || raw == nullptr) return std::nullopt;
    UsbConfig config;
    for (int i = 0; i < raw->bNumInterfaces; ++i) {
        const auto& interface = raw->interface[i];
        UsbInterface out;
        for (int a = 0; a < interface.num_altsetting; ++a) {
            const auto& setting = interface.altsetting[a];
            UsbAltSetting alt{setting.bInterfaceNumber, {}};
            for (int e = 0; e < setting.bNumEndpoints; ++e)
                alt.endpoints.push_back({setting.endpoint[e].bEndpointAddress, setting.endpoint[e].bmAttributes});
            out.alt_settings.push_back(std::move(alt));
        }
        config.interfaces.push_back(std::move(out));
    }
    libusb_free_config_descriptor(raw);
    return config;
}

UsbApi make_libusb_api() {
    UsbApi api;
    api.open = [](std::uint16_t vid, std::uint16_t pid) -> UsbDevice {
        if (!libusb_ready()) return nullptr;
        return libusb_open_device_with_vid_pid(nullptr, vid, pid);
    };
    api.config_descriptor = read_config;
    api.kernel_driver_active = [](UsbDevice d, int i) { return libusb_kernel_driver_active(handle(d), i); };
    api.detach_kernel_driver = [](UsbDevice d, int i) { return libusb_detach_kernel_driver(handle(d), i); };
    api.claim_interface = [](UsbDevice d, int i) { return libusb_claim_interface(handle(d), i); };
    api.bulk_transfer = [](UsbDevice d, std::uint8_t ep, const std::uint8_t* data, int length, int* transferred,
                           unsigned timeout) {
        // libusb takes a mutable buffer for both directions; an OUT transfer only reads it.
        return libusb_bulk_transfer(handle(d), ep, const_cast<unsigned char*>(data), length, transferred, timeout);
    };
    api.release_interface = [](UsbDevice d, int i) { return libusb_release_interface(handle(d), i); };
    api.close = [](UsbDevice d) { libusb_close(handle(d)); };
    return api;
}

#ifdef POS_TEST_SEAMS
// One device answering to every id pair, one interface with one bulk OUT endpoint; each job is
// written whole to the next free job-NNNN.bin, created exclusively so that two jobs at once
// never share a file.
// A job is written whole under a hidden name and then linked to the next free number, so a
// reader watching the folder never opens a job that is still being written.
int capture_job(const std::filesystem::path& folder, const std::uint8_t* data, int length, int* transferred) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    std::string partial = (folder / ".partial-XXXXXX").string();
    const int fd = ::mkostemp(partial.data(), O_CLOEXEC);
    if (fd < 0) return LIBUSB_ERROR_IO;
    int written = 0;
    while (written < length) {
        const auto n = ::write(fd, data + written, static_cast<std::size_t>(length - written));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<int>(n);
    }
    const bool closed = ::close(fd) == 0;
    int result = LIBUSB_ERROR_IO;
    if (written == length && closed) {
        for (int number = 1; number < 100000; ++number) {
            char name[32];
            std::snprintf(name, sizeof name, "job-%04d.bin", number);
            if (::link(partial.c_str(), (folder / name).c_str()) == 0) {
                result = 0;
                break;
            }
            if (errno != EEXIST) break;
        }
    }
    ::unlink(partial.c_str());
    *transferred = written;
    return result;
}

UsbApi make_capture_api(std::filesystem::path folder) {
    static int device_tag = 0;
    UsbApi api;
    api.open = [](std::uint16_t, std::uint16_t) -> UsbDevice { return &device_tag; };
    api.config_descriptor = [](UsbDevice) -> std::optional<UsbConfig> {
        return UsbConfig{{UsbInterface{{UsbAltSetting{0, {UsbEndpoint{0x01, 0x02}}}}}}};
    };
    api.kernel_driver_active = [](UsbDevice, int) { return 0; };
    api.detach_kernel_driver = [](UsbDevice, int) { return 0; };
    api.claim_interface = [](UsbDevice, int) { return 0; };
    api.bulk_transfer = [folder](UsbDevice, std::uint8_t, const std::uint8_t* data, int length, int* transferred,
                                 unsigned) { return capture_job(folder, data, length, transferred); };
    api.release_interface = [](UsbDevice, int) { return 0; };
    api.close = [](UsbDevice) {};
    return api;
}
#endif

}  // namespace

const UsbApi& libusb_api() {
    static const UsbApi api = make_libusb_api();
    return api;
}

UsbApi usb_api() {
#ifdef POS_TEST_SEAMS
    // Read on every job, so a test may point each of its runs at a folder of its own.
    if (const char* folder = std::getenv("POS_TEST_PRINTER_CAPTURE"); folder != nullptr && *folder != '\0')
        return make_capture_api(folder);
#endif
    return libusb_api();
}

}  // namespace pos::printer

#pragma once
// The printer tests' shop: a whole back end whose printer is the capture device of the test-seam
// build, each job a file of the capture folder that the test decoder reads back.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "closures/test_fixture.hpp"
#include "support/printer_decoder.hpp"

namespace pos::printer::testing {

namespace fs = std::filesystem;
using namespace closures::testing;

constexpr const char* kNoPrinterVendor = "Tiskárna není nastavena. Prosím, vyplňte USB Vendor ID v nastavení aplikace.";
constexpr const char* kNoPrinterProduct =
    "Tiskárna není nastavena. Prosím, vyplňte USB Product ID v nastavení aplikace.";
constexpr const char* kNoPrinter = "Tiskárna nenalezena. Zkontroluj USB kabel a udev pravidla.";

// A shop with a printer on the capture device; the capture variable is restored afterwards.
struct Shop {
    TestApp app;
    fs::path capture = app.dir() / "capture";
    std::string period;

    Shop() {
        setenv("POS_TEST_PRINTER_CAPTURE", capture.c_str(), 1);
        setenv("TZ", "UTC", 1);
        tzset();
        printer("04b8", "0202");
        app.db()->exec("UPDATE settings SET company_name = 'Potraviny U Kapličky', ico = '12345678' WHERE id = 1");
        period = add_period(app);
    }
    ~Shop() {
        unsetenv("POS_TEST_PRINTER_CAPTURE");
        unsetenv("TZ");
        tzset();
    }

    void printer(std::optional<std::string> vid, std::optional<std::string> pid, int width = 42) {
        app.db()->exec("UPDATE settings SET printer_vid = ?, printer_pid = ?, receipt_width_chars = ? WHERE id = 1",
                       vid, pid, width);
    }

    std::vector<fs::path> jobs() const {
        std::vector<fs::path> out;
        if (!fs::exists(capture)) return out;
        for (const auto& e : fs::directory_iterator(capture)) out.push_back(e.path());
        std::sort(out.begin(), out.end());
        return out;
    }

    static std::vector<std::uint8_t> bytes(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // The transcript of the only job printed so far.
    std::string only_job() const {
        const auto files = jobs();
        EXPECT_EQ(files.size(), 1u);
        if (files.empty()) return {};
        const auto t = test_support::decode_printer_job(bytes(files.back()));
        EXPECT_TRUE(t.ok()) << t.error;
        for (const auto& payload : t.qr_payloads) EXPECT_EQ(test_support::qr_read_back(payload), payload);
        return t.text();
    }
};

}  // namespace pos::printer::testing

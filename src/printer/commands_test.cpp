// The printer commands through the real dispatcher, printing to the capture device of the
// test-seam build: each job lands in a file of the capture folder and is read back by the test
// decoder. Their load and error orders come as tables.
#include "printer/commands.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

#include "closures/test_fixture.hpp"
#include "support/printer_decoder.hpp"
#include "support/printer_sales.hpp"

namespace pos::printer {
namespace {

#ifdef POS_TEST_SEAMS

namespace fs = std::filesystem;
using namespace closures::testing;
namespace ps = test_support::printer_sales;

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

// The moment of printing differs from run to run.
std::string without_print_time(std::string transcript) {
    return std::regex_replace(transcript, std::regex("Vytisteno: +\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d"),
                              "Vytisteno: <now>");
}

// Starting 1000.00, cash sales 250.00, a cash refund of 50.00, a deposit of 100.00 and a
// withdrawal of 30.00: 1270.00 expected; credit is paid too but has no line.
std::string report_shift(Shop& shop, const SessionUser& user, bool close) {
    const std::string shift = open_shift(shop.app, user.id, shop.period, "2026-03-01T08:00:00Z", 100000)["id"];
    add_sale(shop.app, shift, user.id, {{"CASH", 25000}, {"CARD", 12000}});
    add_sale(shop.app, shift, user.id, {{"CASH", -5000}}, true);
    add_sale(shop.app, shift, user.id, {{"QR", 3000}, {"VOUCHER", 2000}, {"CREDIT", 4000}});
    EXPECT_TRUE(add_movement(shop.app, shift, user.id, "IN", 10000).ok);
    EXPECT_TRUE(add_movement(shop.app, shift, user.id, "OUT", 3000).ok);
    if (close) {
        EXPECT_TRUE(close_shift(shop.app, shift, user.id, 126500).ok);
    }
    return shift;
}

TEST(PrintReports, XReport) {
    Shop shop;
    const auto user = shop.app.login_cashier("Jana Nováková");
    const auto shift = report_shift(shop, user, false);
    auto r = shop.app.call("print_x_report", {{"closureId", shift}});
    ASSERT_TRUE(r.ok) << r.json;
    EXPECT_TRUE(r.json.is_null());
    EXPECT_EQ(without_print_time(shop.only_job()), R"([INIT]
          Potraviny U Kaplicky
            X - R E P O R T

Uzaverka c.:            C-DEV1-2026-0001
Otevrel:                   Jana Novakova
Vytisteno: <now>

---[ PREHLED ]--------------------------
Pocatecni stav:               1000.00 Kc
Prodeje celkem:                410.00 Kc
  - Hotovost:                  200.00 Kc
  - Karta:                     120.00 Kc
  - QR platby:                  30.00 Kc
  - Poukazy:                    20.00 Kc
Vklady:                        100.00 Kc
Vybery:                         30.00 Kc

---[ ZUSTATEK ]-------------------------
OCEKAVANA HOTOVOST:           1270.00 Kc





[CUT]
)");
}

TEST(PrintReports, ZReportOfAClosedAndOfAnOpenShift) {
    Shop shop;
    const auto user = shop.app.login_cashier("Jana Nováková");
    const auto closed = report_shift(shop, user, true);
    ASSERT_TRUE(shop.app.call("print_z_report", {{"closureId", closed}}).ok);
    const std::string tail_closed = R"(---[ ZUSTATEK ]-------------------------
OCEKAVANA HOTOVOST:           1270.00 Kc
SKUTECNA HOTOVOST:            1265.00 Kc
ROZDIL:                         -5.00 Kc






[CUT]
)";
    const auto z = without_print_time(shop.only_job());
    EXPECT_NE(z.find("Z - R E P O R T"), std::string::npos) << z;
    EXPECT_NE(z.find("Uzavrel:                   Jana Novakova\n"), std::string::npos) << z;
    EXPECT_TRUE(z.ends_with(tail_closed)) << z;

    fs::remove_all(shop.capture);
    const auto open = open_shift(shop.app, user.id, shop.period, "2026-03-02T08:00:00Z", 0)["id"];
    ASSERT_TRUE(shop.app.call("print_z_report", {{"closureId", open}}).ok);
    const auto z_open = without_print_time(shop.only_job());
    EXPECT_EQ(z_open.find("Uzavrel:"), std::string::npos) << z_open;
    EXPECT_EQ(z_open.find("SKUTECNA"), std::string::npos) << z_open;
    EXPECT_NE(z_open.find("  - Hotovost:                    0.00 Kc\n"), std::string::npos) << z_open;
    EXPECT_TRUE(z_open.ends_with("OCEKAVANA HOTOVOST:              0.00 Kc\n\n\n\n\n\n\n[CUT]\n")) << z_open;
}

TEST(PrintReports, ErrorsInTheirOrder) {
    struct Case {
        const char* name;
        bool known_shift;
        std::optional<std::string> vid, pid;
        std::string error;
    };
    const Case cases[] = {
        {"no shift before the printer ids", false, std::nullopt, std::nullopt, "Uzávěrka nenalezena"},
        {"no vendor id, no product id", true, std::nullopt, std::nullopt, kNoPrinterVendor},
        {"no product id", true, "04b8", std::nullopt, kNoPrinterProduct},
        {"a malformed id reaches the transport", true, "0x04b8", "0202", "Neplatný formát Vendor ID v nastavení"},
    };
    for (const char* command : {"print_x_report", "print_z_report"}) {
        for (const auto& c : cases) {
            Shop shop;
            const auto user = shop.app.login_cashier();
            const std::string shift = c.known_shift ? std::string(open_shift(shop.app, user.id, shop.period)["id"])
                                                    : "00000000-0000-7000-8000-000000000000";
            shop.printer(c.vid, c.pid);
            EXPECT_EQ(shop.app.call(command, {{"closureId", shift}}).error(), c.error) << command << ": " << c.name;
            EXPECT_TRUE(shop.jobs().empty());
        }
    }
}

TEST(TestPrint, BoxAndQrCode) {
    struct Case {
        int width;
        std::string edge, side;
    };
    const Case cases[] = {
        {42, "+" + std::string(38, '-') + "+", "|" + std::string(38, ' ') + "|"},
        {3, "++", "||"},
        {-7, "++", "||"},
    };
    for (const auto& c : cases) {
        Shop shop;
        shop.app.login_manager();
        shop.printer("04b8", "0202", c.width);
        auto r = shop.app.call("test_print");
        ASSERT_TRUE(r.ok) << r.json;
        EXPECT_EQ(shop.only_job(),
                  "[INIT]\n" + c.edge + "\n" + c.side + "\n" + c.side + "\n" + c.side + "\n" + c.edge +
                      "\n\n\n[ALIGN C]\n[QR m2 c6 M \"https://www.talmeno.cz/\"]\n\n[ALIGN L]\n\n\n\n\n\n"
                      "[CUT]\n")
            << c.width;
    }
}

TEST(TestPrintAndDrawer, MissingIds) {
    struct Case {
        std::optional<std::string> vid, pid;
        std::string error;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, "Zadejte USB Vendor ID pro test."},
        {std::nullopt, "0202", "Zadejte USB Vendor ID pro test."},
        {"04b8", std::nullopt, "Zadejte USB Product ID pro test."},
    };
    for (const char* command : {"test_print", "open_cash_drawer"}) {
        for (const auto& c : cases) {
            Shop shop;
            shop.app.login_manager();
            shop.printer(c.vid, c.pid);
            const auto audits = shop.app.audit_count();
            EXPECT_EQ(shop.app.call(command).error(), c.error) << command;
            EXPECT_EQ(shop.app.audit_count(), audits);
            EXPECT_TRUE(shop.jobs().empty());
        }
    }
}

TEST(Drawer, OnePulseByteAuditedAfterTheWrite) {
    Shop shop;
    const auto user = shop.app.login_cashier("Jana");
    auto r = shop.app.call("open_cash_drawer");
    ASSERT_TRUE(r.ok) << r.json;
    EXPECT_TRUE(r.json.is_null());
    const auto files = shop.jobs();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(Shop::bytes(files[0]), std::vector<std::uint8_t>{0x07});
    const auto entry = shop.app.last_audit();
    EXPECT_EQ(entry.action, "CASH_DRAWER_OPENED");
    EXPECT_EQ(entry.severity, "WARN");
    EXPECT_EQ(entry.details, std::nullopt);
    EXPECT_EQ(entry.user_id, user.id);

    // No printer answering: the operator is told so and nothing is audited.
    unsetenv("POS_TEST_PRINTER_CAPTURE");
    shop.printer("fffe", "fffd");
    const auto audits = shop.app.audit_count();
    EXPECT_EQ(shop.app.call("open_cash_drawer").error(), kNoPrinter);
    EXPECT_EQ(shop.app.audit_count(), audits);

    shop.app.log_out();
    EXPECT_EQ(shop.app.call("open_cash_drawer").error(), "Authentication failed");
}

TEST(CaptureDevice, NumbersJobsAndMakesItsFolder) {
    Shop shop;
    shop.app.login_manager();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(shop.app.call("open_cash_drawer").ok);
    const auto files = shop.jobs();
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0].filename(), "job-0001.bin");
    EXPECT_EQ(files[2].filename(), "job-0003.bin");
    fs::remove(files[1]);
    ASSERT_TRUE(shop.app.call("open_cash_drawer").ok);
    EXPECT_TRUE(fs::exists(shop.capture / "job-0002.bin"));  // the next free number
}

// The receipt command's body, with the sale handed in the way the sale reader will hand it.
TEST(PrintSaleReceipt, LoadOrderAndErrors) {
    struct Case {
        const char* name;
        bool known_sale;
        std::optional<std::string> vid, pid;
        std::string error;
    };
    const Case cases[] = {
        {"no sale before the printer ids", false, std::nullopt, std::nullopt, "Účtenka s ID 0190-unknown nenalezena"},
        {"no vendor id, no product id", true, std::nullopt, std::nullopt, kNoPrinterVendor},
        {"no product id", true, "04b8", std::nullopt, kNoPrinterProduct},
        {"an empty id reaches the transport", true, "", "0202", "Neplatný formát Vendor ID v nastavení"},
        {"printed", true, "04b8", "0202", ""},
    };
    for (const auto& c : cases) {
        Shop shop;
        shop.printer(c.vid, c.pid);
        auto s = ps::sale("P-1");
        ps::product(s, "Rohlík", 1, 250, 12);
        s.totalAmount = 250;
        ps::qr(s, 250, "1234567890");
        shop.app.db()->exec("UPDATE settings SET merchant_iban = 'CZ65 0800 0000 1920 0014 5399' WHERE id = 1");
        std::vector<std::string> asked;
        const SaleReader reader = [&](db::Pool&, const SaleId& id) -> std::optional<sales::SaleDetail> {
            asked.push_back(id.value);
            if (!c.known_sale) return std::nullopt;
            return s;
        };
        const SaleId id(c.known_sale ? "sale-1" : "0190-unknown");
        std::string error;
        try {
            print_sale_receipt(shop.app.state(), id, reader);
        } catch (const AppError& e) {
            error = e.what();
        }
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_EQ(asked, std::vector<std::string>{id.value}) << c.name;
        if (c.error.empty()) {
            const auto t = shop.only_job();
            EXPECT_NE(t.find("[QR m2 c6 M \"SPD*1.0*ACC:CZ6508000000192000145399*AM:2.50*CC:CZK*X-VS:1234567890\"]"),
                      std::string::npos)
                << t;
        } else {
            EXPECT_TRUE(shop.jobs().empty()) << c.name;
        }
    }
}

// The command itself, on a sale stored in a shift: its receipt is printed as the sale reader reads
// it back; with no printer answering the operator is told so and nothing is printed.
TEST(PrintReceipt, AStoredSaleOnTheCaptureDeviceAndWithoutAPrinter) {
    Shop shop;
    const auto user = shop.app.login_cashier("Jana");
    const std::string shift = open_shift(shop.app, user.id, shop.period, "2026-03-01T08:00:00Z", 100000)["id"];
    const std::string sale = add_sale(shop.app, shift, user.id, {{"CASH", 25000}});

    auto r = shop.app.call("print_receipt", {{"saleId", sale}});
    ASSERT_TRUE(r.ok) << r.json;
    EXPECT_TRUE(r.json.is_null());
    const std::string t = shop.only_job();
    EXPECT_NE(t.find("S-" + sale), std::string::npos) << t;
    EXPECT_NE(t.find("250.00"), std::string::npos) << t;
    EXPECT_NE(t.find("[CUT]"), std::string::npos) << t;

    unsetenv("POS_TEST_PRINTER_CAPTURE");
    shop.printer("fffe", "fffd");
    EXPECT_EQ(shop.app.call("print_receipt", {{"saleId", sale}}).error(), kNoPrinter);
    EXPECT_EQ(shop.jobs().size(), 1u);
}

#endif

}  // namespace
}  // namespace pos::printer

// The printer commands through the real dispatcher, printing to the capture device of the
// test-seam build: each job lands in a file of the capture folder and is read back by the test
// decoder. Their load and error orders come as tables.
#include "printer/commands.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "printer/test_shop.hpp"
#include "support/printer_sales.hpp"

namespace pos::printer {
namespace {

#ifdef POS_TEST_SEAMS

using namespace printer::testing;
namespace ps = test_support::printer_sales;

// The box takes four off the receipt width for its inner part: 42 leaves 38 dashes between the
// plus signs. Widths 3 and -7 both fall below four and must give an empty inner part, not a
// negative length.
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
        // A new shop for each width, since `only_job` expects a single job in the capture folder.
        Shop shop;
        shop.app.login_manager();
        shop.printer("04b8", "0202", c.width);
        auto r = shop.app.call("test_print");
        ASSERT_TRUE(r.ok) << r.json;
        // The whole decoded job is compared, so the alignment changes around the code and the
        // blank lines before the cut are pinned along with the box.
        EXPECT_EQ(shop.only_job(),
                  "[INIT]\n" + c.edge + "\n" + c.side + "\n" + c.side + "\n" + c.side + "\n" + c.edge +
                      "\n\n\n[ALIGN C]\n[QR m2 c6 M \"https://www.talmeno.cz/\"]\n\n[ALIGN L]\n\n\n\n\n\n"
                      "[CUT]\n")
            << c.width;
    }
}

// Both commands share the id check and its texts. With neither id set the vendor's message wins,
// and in each case nothing is printed or audited.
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
            // Counted after login and setup, so that only the command under test can change the
            // number.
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
    // The job is the pulse alone: no initialisation bytes before it and no cut after it.
    EXPECT_EQ(Shop::bytes(files[0]), std::vector<std::uint8_t>{0x07});
    const auto entry = shop.app.last_audit();
    EXPECT_EQ(entry.action, "CASH_DRAWER_OPENED");
    EXPECT_EQ(entry.severity, "WARN");
    EXPECT_EQ(entry.details, std::nullopt);
    EXPECT_EQ(entry.user_id, user.id);

    // No printer answering: the operator is told so and nothing is audited.
    unsetenv("POS_TEST_PRINTER_CAPTURE");
    // With the capture variable removed the job is no longer caught in the folder, and these ids
    // must lead to the no-printer error.
    shop.printer("fffe", "fffd");
    const auto audits = shop.app.audit_count();
    EXPECT_EQ(shop.app.call("open_cash_drawer").error(), kNoPrinter);
    EXPECT_EQ(shop.app.audit_count(), audits);

    shop.app.log_out();
    // The printer is still unreachable here, so this also shows that the login check comes before
    // the transport.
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
    // Opens a gap among the numbers: with 1 and 3 left, the next job must take 2 and not 4.
    fs::remove(files[1]);
    ASSERT_TRUE(shop.app.call("open_cash_drawer").ok);
    EXPECT_TRUE(fs::exists(shop.capture / "job-0002.bin"));  // the next free number
}

// The receipt command's body, with the sale handed in the way the sale reader will hand it.
TEST(PrintSaleReceipt, LoadOrderAndErrors) {
    // An empty `error` marks the case that must print; the others must fail with exactly that text
    // and leave no job.
    struct Case {
        const char* name;
        bool known_sale;
        std::optional<std::string> vid, pid;
        std::string error;
    };
    // The first case lacks the ids as well as the sale, which proves that the sale is looked up
    // first. The empty vendor id counts as set, so it passes the settings check and fails on its
    // format in the transport.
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
        // Stored with spaces on purpose: the payment code expected below carries the same account
        // without them.
        shop.app.db()->exec("UPDATE settings SET merchant_iban = 'CZ65 0800 0000 1920 0014 5399' WHERE id = 1");
        std::vector<std::string> asked;
        // Records each id it is asked for, so the test can check that the sale is read exactly
        // once, with the id unchanged, even when a later step fails.
        const SaleReader reader = [&](db::Pool&, const SaleId& id) -> std::optional<sales::SaleDetail> {
            asked.push_back(id.value);
            if (!c.known_sale) return std::nullopt;
            return s;
        };
        const SaleId id(c.known_sale ? "sale-1" : "0190-unknown");
        std::string error;
        // The function is called directly, not through the dispatcher, so its AppError arrives
        // here as an exception.
        try {
            print_sale_receipt(shop.app.state(), id, reader);
        } catch (const AppError& e) {
            error = e.what();
        }
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_EQ(asked, std::vector<std::string>{id.value}) << c.name;
        if (c.error.empty()) {
            const auto t = shop.only_job();
            // The QR payment of 250 minor units must appear as 2.50 in the code.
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
    // Paid with 25000 minor units, which the receipt must show as 250.00.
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
    // The one job is from the first print; the failed second print added none.
    EXPECT_EQ(shop.jobs().size(), 1u);
}

#endif

}  // namespace
}  // namespace pos::printer

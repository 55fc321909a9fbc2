// The X and Z reports through the real dispatcher, printed to the capture device of the test-seam
// build and read back by the test decoder.
#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>

#include "printer/test_shop.hpp"

namespace pos::printer {
namespace {

#ifdef POS_TEST_SEAMS

using namespace printer::testing;

// The moment of printing differs from run to run.
std::string without_print_time(std::string transcript) {
    // The padding before the date is replaced with it, so the expected text has one space there. A
    // date in another format is not matched and stays in the transcript, where XReport's full
    // comparison fails on it.
    return std::regex_replace(transcript, std::regex("Vytisteno: +\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d"),
                              "Vytisteno: <now>");
}

// Starting 1000.00, cash sales 250.00, a cash refund of 50.00, a deposit of 100.00 and a
// withdrawal of 30.00: 1270.00 expected; credit is paid too but has no line.
std::string report_shift(Shop& shop, const SessionUser& user, bool close) {
    // Amounts are in hundredths, so 100000 is the starting 1000.00.
    const std::string shift = open_shift(shop.app, user.id, shop.period, "2026-03-01T08:00:00Z", 100000)["id"];
    add_sale(shop.app, shift, user.id, {{"CASH", 25000}, {"CARD", 12000}});
    add_sale(shop.app, shift, user.id, {{"CASH", -5000}}, true);
    // The four printed payment lines add up to 370.00 (200.00 + 120.00 + 30.00 + 20.00), while the
    // sales total is 410.00: the 40.00 of credit is in the total alone.
    add_sale(shop.app, shift, user.id, {{"QR", 3000}, {"VOUCHER", 2000}, {"CREDIT", 4000}});
    // EXPECT and not ASSERT, because a fatal assertion needs a function that returns void.
    EXPECT_TRUE(add_movement(shop.app, shift, user.id, "IN", 10000).ok);
    EXPECT_TRUE(add_movement(shop.app, shift, user.id, "OUT", 3000).ok);
    if (close) {
        // Counted cash of 1265.00 against 1270.00 expected gives the -5.00 that the Z report shows
        // as the difference.
        EXPECT_TRUE(close_shift(shop.app, shift, user.id, 126500).ok);
    }
    return shift;
}

// The shift is still open here. The whole transcript is compared, so an added line, a changed
// order or a lost padding space fails the test.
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
    // Compared as the end of the transcript, so nothing may stand between the difference and the
    // six blank lines before the cut; the X report has five.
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

    // only_job() expects a single file in the folder, and the first report is still there. The
    // capture device creates the folder again with the next job.
    fs::remove_all(shop.capture);
    // This shift is not closed, so the closing name and the counted cash must be missing and the
    // expected amount must come last. Without sales the cash line is still printed, as 0.00.
    const auto open = open_shift(shop.app, user.id, shop.period, "2026-03-02T08:00:00Z", 0)["id"];
    ASSERT_TRUE(shop.app.call("print_z_report", {{"closureId", open}}).ok);
    const auto z_open = without_print_time(shop.only_job());
    EXPECT_EQ(z_open.find("Uzavrel:"), std::string::npos) << z_open;
    EXPECT_EQ(z_open.find("SKUTECNA"), std::string::npos) << z_open;
    EXPECT_NE(z_open.find("  - Hotovost:                    0.00 Kc\n"), std::string::npos) << z_open;
    EXPECT_TRUE(z_open.ends_with("OCEKAVANA HOTOVOST:              0.00 Kc\n\n\n\n\n\n\n[CUT]\n")) << z_open;
}

// The expected error shows which check comes first: a case that breaks several conditions must
// name the earliest. The ids of the last case are present, so they pass the command's own checks
// and fail only in parse_usb_id.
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

#endif

}  // namespace
}  // namespace pos::printer

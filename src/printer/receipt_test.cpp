// Golden transcripts of sale receipts: each job is read back by the test decoder (written from
// the printer's command set) and every QR payload is drawn and scanned again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "printer/documents.hpp"
#include "support/printer_decoder.hpp"
#include "support/printer_sales.hpp"

namespace pos::printer {
namespace {

namespace ps = test_support::printer_sales;
using test_support::decode_printer_job;

class Receipt : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        had_tz_ = tz != nullptr;
        if (had_tz_) saved_tz_ = tz;
        setenv("TZ", "UTC", 1);
        tzset();
    }
    void TearDown() override {
        if (had_tz_) setenv("TZ", saved_tz_.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

    // The transcript of the job; every QR payload must read back through a scanner.
    static std::string transcript(const PrintJob& job) {
        const auto t = decode_printer_job(job);
        EXPECT_TRUE(t.ok()) << t.error;
        for (const auto& payload : t.qr_payloads) EXPECT_EQ(test_support::qr_read_back(payload), payload);
        return t.text();
    }

private:
    bool had_tz_ = false;
    std::string saved_tz_;
};

// The rows of the VAT recapitulation, which ends the text part with its rule.
std::vector<std::string> recapitulation_rows(const std::string& text) {
    const auto from = text.find("Sazba");
    if (from == std::string::npos) return {"(no recapitulation)"};
    std::vector<std::string> rows;
    std::istringstream in(text.substr(text.find('\n', from) + 1));
    for (std::string l; std::getline(in, l);) rows.push_back(l);
    if (rows.empty() || rows.back() != std::string(40, '-')) rows.push_back("(no closing rule)");
    else rows.pop_back();
    return rows;
}

TEST_F(Receipt, VatPayerSale) {
    auto s = ps::sale("P-POS1-26-0042");
    ps::product(s, "Rohlík", 0.5, 1999, 21);      // 999.5 rounds away from zero: 10.00
    ps::product(s, "Káva zrnková", 2, 4990, 12);  // 99.80
    ps::manual(s, "Oprava", 1, 12100, 5);
    ps::voucher_item(s, "Dárkový poukaz 500", 1, 50000, 0);          // multi-purpose: 0 %
    ps::product(s, "Uplatnění SPV poukazu ABCD2345", 1, -1000, 21);  // hidden, lowers 21 %
    s.totalAmount = 1000 + 9980 + 12100 + 50000 - 1000;
    ps::cash(s, 20000, 30000);
    ps::card(s, 30000, "tr_WDqYK6vllg", "Schváleno");
    ps::card(s, 10000, "tr_8Kn2", std::nullopt);
    ps::voucher_payment(s, 1000);
    ps::credit(s, 11080);
    ps::issued(s, "7K3M9QXA", "Dárkový poukaz 500", 50000, 0);
    ps::issued(s, "AB12CD34", "Poukaz na kávu", 10000, 21);
    auto company = ps::company();
    company.registryInfo = "Zapsáno v OR\r\n  vedeném Městským soudem v Praze  \noddíl C, vložka 123\n";
    const std::string expected = R"([INIT]
      Potraviny U Kaplicky s.r.o.
       Dlouha 12, 110 00 Praha 1
             ICO: 12345678
            DIC: CZ12345678

Doklad c.:                P-POS1-26-0042
Datum:               01.03.2026 12:34:56
Obslouzil:                 Jana Novakova
---[ POLOZKY ]--------------------------
0.5x Rohlik                     10.00 Kc
2x Kava zrnkova                 99.80 Kc
1x Oprava                      121.00 Kc
1x Darkovy poukaz 500          500.00 Kc
----------------------------------------
CELKEM:                        720.80 Kc
---[ UHRADA ]---------------------------
Hotovost                       200.00 Kc

Karta                          300.00 Kc
Karta: Schvaleno
Transakce: tr_WDqYK6vllg

Karta                          100.00 Kc
Transakce: tr_8Kn2

Poukaz                          10.00 Kc

Kredit                         110.80 Kc


---[ REKAPITULACE DPH ]-----------------
Sazba             Zaklad    DPH   Celkem
0%                500.00   0.00   500.00
12%                89.11  10.69    99.80
21%                 0.00   0.00     0.00
5%                115.24   5.76   121.00
----------------------------------------

         *** VYDANE POUKAZY ***

Darkovy poukaz 500             500.00 Kc
Viceucelovy poukaz
[ALIGN C]
[QR m2 c6 M "7K3M9QXA"]

KOD: 7K3M9QXA

[ALIGN L]
Poukaz na kavu                 100.00 Kc
Jednoucelovy poukaz (21% DPH)
[ALIGN C]
[QR m2 c6 M "AB12CD34"]

KOD: AB12CD34

[ALIGN L]
----------------------------------------

              Zapsano v OR
    vedenem Mestskym soudem v Praze
          oddil C, vlozka 123





[CUT]
)";
    EXPECT_EQ(transcript(build_receipt_job(s, company, "CZ65 0800 0000 1920 0014 5399", 42)), expected);
}

// A refund paid out partly by QR transfer: the payout gets no QR code (it would ask the
// customer to pay the shop); a seller without VAT gets a rule for the recapitulation.
TEST_F(Receipt, RefundAgainstAReceiptByANonPayer) {
    auto s = ps::sale("V-POS1-26-0003", "2026-03-02T08:00:00Z");
    s.transactionType = TransactionType::Refund;
    s.parentSale = IdNameRef<SaleId>{SaleId("parent"), "P-POS1-26-0042"};
    s.notes = "Zákazník vrátil zboží – poškozený obal, vráceno na účet";
    ps::product(s, "Káva zrnková", -1, 4990, 12);
    ps::manual(s, "Doprava", -1, 5000, 21);
    s.totalAmount = -9990;
    ps::cash(s, -4990);
    ps::qr(s, -5000, "2026000003");
    auto company = ps::company(false);
    company.registryInfo = "   \n  ";
    const std::string expected = R"([INIT]
      Potraviny U Kaplicky s.r.o.
       Dlouha 12, 110 00 Praha 1
             ICO: 12345678

             *** VRATKA ***

Doklad c.:                V-POS1-26-0003
K dokladu:                P-POS1-26-0042
Zakaznik vratil zbozi - poskozeny obal,
vraceno na ucet
Datum:               02.03.2026 08:00:00
Obslouzil:                 Jana Novakova
---[ POLOZKY ]--------------------------
-1x Kava zrnkova               -49.90 Kc
-1x Doprava                    -50.00 Kc
----------------------------------------
CELKEM:                        -99.90 Kc
---[ UHRADA ]---------------------------
Hotovost                       -49.90 Kc

QR Platba                      -50.00 Kc


----------------------------------------





[CUT]
)";
    EXPECT_EQ(transcript(build_receipt_job(s, company, "CZ6508000000192000145399", 42)), expected);
}

TEST_F(Receipt, QrPaymentsGetTheirCodesOnlyWithAnIban) {
    auto s = ps::sale("P-POS1-26-0050");
    ps::product(s, "Dort", 1, 125050, 12);
    s.totalAmount = 125050;
    ps::qr(s, 100000, "1111111111");
    ps::cash(s, 50);
    ps::qr(s, 25000, "2222222222");
    const std::string blocks = R"(
[ALIGN C]
[QR m2 c6 M "SPD*1.0*ACC:CZ6508000000192000145399*AM:1000.00*CC:CZK*X-VS:1111111111"]

QR Platba
VS: 1111111111
[ALIGN L]

[ALIGN C]
[QR m2 c6 M "SPD*1.0*ACC:CZ6508000000192000145399*AM:250.00*CC:CZK*X-VS:2222222222"]

QR Platba
VS: 2222222222
[ALIGN L]
)";
    const auto with_iban = transcript(build_receipt_job(s, ps::company(), "CZ65 0800 0000 1920 0014 5399 ", 42));
    EXPECT_NE(with_iban.find("----------------------------------------\n" + blocks + "\n\n\n\n\n[CUT]\n"),
              std::string::npos)
        << with_iban;
    for (const auto& none : {std::optional<std::string>(), std::optional<std::string>("")}) {
        const auto without = transcript(build_receipt_job(s, ps::company(), none, 42));
        EXPECT_EQ(without.find("[QR"), std::string::npos) << without;
        EXPECT_EQ(without.find("VS:"), std::string::npos) << without;
    }
}

// Text can never carry a printer command: a BEL would open the drawer, ESC d 2 cut the paper.
TEST_F(Receipt, ControlBytesInTextsArePrintedAsNothing) {
    auto s = ps::sale("P-\x1B@1");
    ps::product(s,
                "Káva\x07 \x1B"
                "d\x02zrnková",
                1, 100, 21);
    s.totalAmount = 100;
    s.notes =
        "pozor\x1B"
        "d\x02";
    ps::cash(s, 100);
    auto company = ps::company();
    company.companyName = "Obchod\x07";
    company.registryInfo = "OR\x1B@";
    const auto t = decode_printer_job(build_receipt_job(s, company, std::nullopt, 42));
    ASSERT_TRUE(t.ok()) << t.error;
    const auto text = t.text();
    EXPECT_NE(text.find("1x Kava dzrnkova"), std::string::npos) << text;
    EXPECT_NE(text.find("\npozord\n"), std::string::npos) << text;
    EXPECT_EQ(std::count(t.lines.begin(), t.lines.end(), "[CUT]"), 1);
    EXPECT_EQ(std::count(t.lines.begin(), t.lines.end(), "[INIT]"), 1);
    EXPECT_EQ(std::count(t.lines.begin(), t.lines.end(), "[DRAWER]"), 0);
}

// A line break stored in a name, an address or the card service's message prints as a space: a
// name cannot add a line to the receipt, such as a second CELKEM block.
TEST_F(Receipt, LineBreaksInStoredTextsPrintAsSpaces) {
    auto s = ps::sale("P-1");
    ps::product(s, "Káva\nCELKEM:\r\n0.00 Kč\u2028x", 1, 100, 21);
    ps::manual(s, "Oprava\vhodinek\f\tsleva\u0085", 1, 100, 21);
    s.totalAmount = 200;
    ps::card(s, 200, "tr_\nX", std::string("Visa\r\nCELKEM: 0"));
    auto company = ps::company();
    company.companyName = "Obchod\nCELKEM:";
    company.address = "Lesní 1\n110 00 Praha";
    const auto t = decode_printer_job(build_receipt_job(s, company, std::nullopt, 42));
    ASSERT_TRUE(t.ok()) << t.error;
    const auto text = t.text();
    EXPECT_NE(text.find("Obchod CELKEM:"), std::string::npos) << text;
    EXPECT_NE(text.find("Lesni 1 110 00 Praha"), std::string::npos) << text;
    EXPECT_NE(text.find("1x Kava CELKEM:  0.00 Kc x"), std::string::npos) << text;
    EXPECT_NE(text.find("1x Oprava hodinek  sleva"), std::string::npos) << text;
    EXPECT_NE(text.find("Karta: Visa  CELKEM: 0\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Transakce: tr_ X\n"), std::string::npos) << text;
    std::size_t totals = 0;
    for (const auto& l : t.lines)
        if (l.starts_with("CELKEM")) ++totals;
    EXPECT_EQ(totals, 1U) << text;
}

TEST_F(Receipt, VatRecapitulation) {
    struct Case {
        const char* name;
        std::vector<std::pair<double, std::int64_t>> items;  // rate, price of one unit
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {"12100 at 21 %", {{21, 12100}}, {"21%               100.00  21.00   121.00"}},
        {"rows in key order",
         {{21, 100}, {5, 100}, {12, 100}},
         {"12%                 0.89   0.11     1.00", "21%                 0.83   0.17     1.00",
          "5%                  0.95   0.05     1.00"}},
        {"12.0 and 12.4 share a row at 12.0",
         {{12.0, 1120}, {12.4, 1120}},
         {"12%                20.00   2.40    22.40"}},
        {"12.5 rounds to the even 12", {{12.5, 1125}}, {"12%                10.00   1.25    11.25"}},
        // Exactly 12.625 of base: a division in floating point printed 12.62 / 1.52.
        {"14.14 at 12 % is a half, rounded away from zero", {{12, 1414}}, {"12%                12.63   1.51    14.14"}},
    };
    for (const auto& c : cases) {
        auto s = ps::sale("P-1");
        for (const auto& [rate, price] : c.items) ps::product(s, "Zboží", 1, price, rate);
        EXPECT_EQ(recapitulation_rows(receipt_text(s, ps::company(), 42)), c.rows) << c.name;
    }
}

// A single-purpose voucher's VAT is charged when it is sold: its line counts in its own rate's
// row, as the VAT report books it; a multi-purpose one counts under 0 % until it is spent.
TEST_F(Receipt, SoldVouchersCountAtTheRateOfTheirKind) {
    struct Case {
        const char* name;
        double rate;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {"single-purpose at 21 %", 21, {"21%               413.22  86.78   500.00"}},
        {"single-purpose at 12 %", 12, {"12%               446.43  53.57   500.00"}},
        {"multi-purpose", 0, {"0%                500.00   0.00   500.00"}},
    };
    for (const auto& c : cases) {
        auto s = ps::sale("P-1");
        ps::voucher_item(s, "Dárkový poukaz 500", 1, 50000, c.rate);
        EXPECT_EQ(recapitulation_rows(receipt_text(s, ps::company(), 42)), c.rows) << c.name;
    }
    // Given back, the single-purpose voucher takes its VAT back out of the same row.
    auto refund = ps::sale("R-1");
    refund.transactionType = TransactionType::Refund;
    ps::voucher_item(refund, "Dárkový poukaz 500", -1, 50000, 21);
    EXPECT_EQ(recapitulation_rows(receipt_text(refund, ps::company(), 42)),
              std::vector<std::string>{"21%              -413.22 -86.78  -500.00"});
}

// The sale's own offset: summer time for a July sale, winter time for a January one, whatever
// the date of printing.
TEST_F(Receipt, SaleTimeAtTheOffsetOfItsInstant) {
    setenv("TZ", "Europe/Prague", 1);
    tzset();
    const std::pair<const char*, const char*> cases[] = {
        {"2026-07-01T10:00:00Z", "Datum:               01.07.2026 12:00:00\n"},
        {"2026-01-15T10:00:00Z", "Datum:               15.01.2026 11:00:00\n"},
    };
    for (const auto& [at, line] : cases) {
        const auto text = receipt_text(ps::sale("P-1", at), ps::company(), 42);
        EXPECT_NE(text.find(line), std::string::npos) << text;
    }
}

}  // namespace
}  // namespace pos::printer

/*
 * Lays out what the printer puts on paper: receipts, X and Z reports, the test page and the drawer
 * pulse. The `*_text` functions produce plain text at a given width, and the `build_*_job`
 * functions wrap it in printer commands, add QR codes and finish with the cut. Nothing here reads
 * the database or touches the device, and print times are passed in, so equal input gives equal
 * output. Amounts are whole minor units until they are formatted, and text goes through
 * `append_text` while control bytes are appended raw.
 */
#include "printer/documents.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <utility>
#include <variant>

#include "base/app_error.hpp"
#include "models/money.hpp"
#include "printer/layout.hpp"
#include "text/trim.hpp"
#include "text/wrap.hpp"

namespace pos::printer {

namespace {

// Redemption lines that checkout writes for single-purpose vouchers: they count in the VAT
// recapitulation but print no line.
constexpr std::string_view kHiddenItemPrefix = "Uplatnění SPV poukazu";

void line(std::string& out, std::string_view text) {
    out += text;
    push_newline(out);
}

// Width is counted in characters, not bytes, so accented letters do not shift a column. Text that
// is already wide enough is returned whole, never cut: "2.50" at width 7 gets three spaces, while
// a longer amount pushes its column out.
std::string pad_left(std::string s, std::size_t width) {
    const auto n = text::char_count(s);
    return n < width ? std::string(width - n, ' ') + s : s;
}

// Rounded half away from zero to a whole minor unit, as every line total of the system.
std::int64_t round_minor(double value) {
    const double r = std::round(value);
    // Tested before the cast, because converting a NaN, an infinity or a value too large for the
    // integer type is undefined behaviour in C++.
    if (!std::isfinite(r) || std::fabs(r) > static_cast<double>(kMoneyBound))
        throw AppError::validation(std::string(kMoneySumOutOfRange));
    return static_cast<std::int64_t>(r);
}

// The fields that both kinds of receipt item line need. `name` is a reference into the item, so a
// view must not outlive the item it was made from.
struct ItemView {
    const std::string& name;
    double quantity;
    std::int64_t unit_price;
    double tax_rate;
    bool voucher;
};

// One generic lambda serves every alternative, so a new kind of item must have these four fields
// under the same names or this stops compiling. The cast hands std::visit the variant base itself.
ItemView view(const sales::SaleItem& item) {
    return std::visit(
        [](const auto& i) {
            using T = std::decay_t<decltype(i)>;
            return ItemView{i.name, i.quantity, i.unitPriceGross, i.taxRate, std::is_same_v<T, sales::SaleItemVoucher>};
        },
        static_cast<const sales::SaleItem::variant&>(item));
}

std::int64_t allocated_of(const sales::SalePaymentDetail& payment) {
    return std::visit([](const auto& p) { return p.allocatedAmount; },
                      static_cast<const sales::SalePaymentDetail::variant&>(payment));
}

// Goes by the position of the alternative in the variant, so reordering the alternatives would
// change the labels without a compile error. Any index past 3 reads as a voucher.
std::string_view payment_label(const sales::SalePaymentDetail& payment) {
    switch (payment.index()) {
        case 0: return "Hotovost";
        case 1: return "Karta";
        case 2: return "Kredit";
        case 3: return "QR Platba";
        default: return "Poukaz";
    }
}

// Walks the text by code point, so that Unicode spaces such as the no-break space are dropped too,
// not just ASCII ones.
std::string without_white_space(std::string_view text) {
    std::string out;
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t i = 0; i < length;) {
        const std::int32_t begin = i;
        UChar32 c = 0;
        U8_NEXT(s, i, length, c);
        // U8_NEXT has already moved `i` past the character and gives a negative value for
        // malformed UTF-8; such bytes are copied unchanged.
        if (c >= 0 && u_isUWhiteSpace(c)) continue;
        out.append(text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(i - begin)));
    }
    return out;
}

// The lines of the registry text: a carriage return before a line feed dropped, no line after
// a final line feed.
std::vector<std::string_view> registry_lines(std::string_view text) {
    // The pieces are views into `text`, which must outlive them. "A\r\nB\n" gives "A" and "B";
    // "A\n\nB" keeps the empty line between them; an empty text gives no lines.
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t lf = text.find('\n', start);
        std::size_t end = lf == std::string_view::npos ? text.size() : lf;
        std::string_view piece = text.substr(start, end - start);
        // Only a carriage return that belongs to a line ending is removed; one at the very end of
        // the text, with no line feed after it, stays.
        if (lf != std::string_view::npos && !piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
        out.push_back(piece);
        if (lf == std::string_view::npos) break;
        start = lf + 1;
    }
    return out;
}

// Leaves the printer centred, so that a caption can follow under the code; the caller must append
// `kAlignLeft` once it is done.
void append_qr(PrintJob& job, std::string_view data) {
    append_bytes(job, kAlignCentre);
    append_job(job, build_star_qr_command(data));
}

}  // namespace

std::string payment_descriptor(const std::string& merchant_iban, std::int64_t amount, const std::string& vs) {
    // The IBAN's electronic form: an account stored before IBANs were checked may be in lower case.
    std::string acc = without_white_space(merchant_iban);
    // Only the ASCII letters a to z are raised, whatever the locale. With the spaces already gone,
    // "cz65 0800" becomes "CZ650800".
    for (char& c : acc)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return "SPD*1.0*ACC:" + acc + "*AM:" + amount_text(amount) + "*CC:CZK*X-VS:" + vs;
}

// Builds the text part of the receipt in one pass: company heading, sale details, items, total,
// payments and, for a VAT payer, the recapitulation. The items loop both prints lines and gathers
// the sums by rate, so the recapitulation depends on it having run over every item.
std::string receipt_text(const sales::SaleDetail& sale, const settings::CompanySettings& company, int receipt_width) {
    const int w = receipt_width;
    const bool refund = sale.transactionType == TransactionType::Refund;
    std::string out;
    // The company's lines are one line each, whatever a stored text holds.
    line(out, center_text(text::one_line(company.companyName), w));
    line(out, center_text(text::one_line(company.address), w));
    line(out, center_text(text::one_line("ICO: " + company.ico), w));
    if (company.dic) line(out, center_text(text::one_line("DIC: " + *company.dic), w));
    line(out, "");
    if (refund) {
        line(out, center_text("*** VRATKA ***", w));
        line(out, "");
    }
    line(out, two_column_line("Doklad c.:", sale.sequenceNumber, w));
    if (refund && sale.parentSale) line(out, two_column_line("K dokladu:", sale.parentSale->name, w));
    if (sale.notes) {
        // Line breaks in the note are flattened first, so that the width alone decides where it
        // breaks.
        for (const auto& l : text::wrap_text(text::one_line(*sale.notes), w)) line(out, l);
    }
    line(out, two_column_line("Datum:", local_date_time_text(sale.timestamp), w));
    line(out, two_column_line("Obslouzil:", sale.cashier.name, w));
    line(out, section_heading("POLOZKY", w));

    // Keyed by the whole-percent text, in byte order; an entry keeps the rate that opened it.
    std::map<std::string, std::pair<double, std::int64_t>> recap;
    for (const auto& item : sale.items) {
        const ItemView i = view(item);
        // Each line is rounded on its own before it is summed: 1.5 pieces at 333 give 499.5, which
        // becomes 500.
        const std::int64_t total = round_minor(i.quantity * static_cast<double>(i.unit_price));
        // A single-purpose voucher's VAT is due when it is sold, so its line counts at its own
        // rate as the books have it; a multi-purpose voucher's only when it is spent, at 0 % here.
        const double rate = i.voucher && !(i.tax_rate > 0) ? 0.0 : i.tax_rate;
        // `try_emplace` leaves an existing entry alone, so the first item with a key sets the rate
        // and starts the sum at 0; later ones only add to it.
        auto [it, fresh] = recap.try_emplace(rate_whole_text(rate) + "%", rate, 0);
        it->second.second = money::add(it->second.second, total);
        // Must stay below the addition to `recap`: skipping earlier would leave the redemption out
        // of the VAT sums as well as off the item list.
        if (std::string_view(i.name).starts_with(kHiddenItemPrefix)) continue;
        line(out, two_column_line(quantity_text(i.quantity) + "x " + i.name, format_money_kc(total), w));
    }
    line(out, separator_line(w));
    // The stored total of the sale is printed, not a sum of the lines above.
    line(out, two_column_line("CELKEM:", format_money_kc(sale.totalAmount), w));
    line(out, section_heading("UHRADA", w));
    for (const auto& payment : sale.payments) {
        line(out, two_column_line(payment_label(payment), format_money_kc(allocated_of(payment)), w));
        // Both texts are printed as lines of their own and not fitted to the receipt width; the
        // message is optional, the transaction id is not.
        if (const auto* card = std::get_if<sales::SalePaymentCard>(&payment)) {
            // The card service's texts: a line break in them must not start a receipt line.
            if (card->message) line(out, "Karta: " + text::one_line(*card->message));
            line(out, "Transakce: " + text::one_line(card->externalId));
        }
        line(out, "");
    }
    line(out, "");
    // The sums are gathered for every sale, but only a VAT payer's receipt shows them.
    if (company.isVatPayer) {
        line(out, section_heading("REKAPITULACE DPH", w));
        // The three columns take 7, 6 and 8 characters plus two spaces, 23 in all. The rows below
        // use the same widths and must change together with this heading.
        line(out, two_column_line("Sazba",
                                  pad_left("Zaklad", 7) + " " + pad_left("DPH", 6) + " " + pad_left("Celkem", 8), w));
        for (const auto& [key, entry] : recap) {
            const auto [rate, gross] = entry;
            // The split is made once from the summed gross of the rate, not line by line, so base
            // and VAT are not sums of separately rounded parts.
            const auto [base, vat] = money::split_gross(gross, rate);
            line(out, two_column_line(key,
                                      pad_left(amount_text(base), 7) + " " + pad_left(amount_text(vat), 6) + " " +
                                          pad_left(amount_text(gross), 8),
                                      w));
        }
    }
    line(out, separator_line(w));
    return out;
}

// Puts the receipt text first, then a payment code for each QR payment, the issued vouchers with
// their codes, the registry text and the cut. The blocks after the text appear only when they have
// something to show.
PrintJob build_receipt_job(const sales::SaleDetail& sale, const settings::CompanySettings& company,
                           const std::optional<std::string>& merchant_iban, int receipt_width) {
    const int w = receipt_width;
    PrintJob job = new_printer_buffer();
    append_text(job, receipt_text(sale, company, w));

    // Without an account there is nothing to pay to, so an absent or empty IBAN drops the payment
    // codes and the rest of the receipt prints as usual.
    if (merchant_iban && !merchant_iban->empty()) {
        for (const auto& payment : sale.payments) {
            const auto* qr = std::get_if<sales::SalePaymentQr>(&payment);
            // A refund's payout is no payment request: the customer must not be asked to pay it.
            if (qr == nullptr || qr->allocatedAmount <= 0) continue;
            append_text(job, "\n");
            append_qr(job, payment_descriptor(*merchant_iban, qr->allocatedAmount, qr->vs));
            append_text(job, "\nQR Platba\nVS: " + qr->vs + "\n");
            // Comes after the caption, so the symbol is centred under its code while whatever
            // follows starts at the left again.
            append_bytes(job, kAlignLeft);
        }
    }

    if (!sale.issuedVouchers.empty()) {
        append_text(job, "\n" + center_text("*** VYDANE POUKAZY ***", w) + "\n\n");
        for (const auto& voucher : sale.issuedVouchers) {
            append_text(job, two_column_line(voucher.name, format_money_kc(voucher.initialValue), w) + "\n");
            // A rate above zero is what makes a voucher single-purpose, the same test the receipt
            // text applies to voucher items; a rate of 0 prints the multi-purpose wording.
            const std::string kind = voucher.taxRate > 0
                                         ? "Jednoúcelový poukaz (" + quantity_text(voucher.taxRate) + "% DPH)"
                                         : std::string("Víceúcelový poukaz");
            append_text(job, kind + "\n");
            append_qr(job, voucher.code);
            append_text(job, "\nKOD: " + voucher.code + "\n\n");
            append_bytes(job, kAlignLeft);
        }
        append_text(job, separator_line(w) + "\n");
    }

    // A registry text of nothing but white space counts as empty and adds no blank lines.
    if (!text::trim_unicode_space(company.registryInfo).empty()) {
        std::string registry = "\n";
        // Each line is trimmed before centring, since spaces stored around it would push it off
        // the middle. Blank lines inside the text are kept.
        for (const auto l : registry_lines(company.registryInfo))
            line(registry, center_text(text::trim_unicode_space(l), w));
        append_text(job, registry);
    }

    append_text(job, "\n\n\n\n\n");
    append_bytes(job, kFeedAndCut);
    return job;
}

// Both reports share one layout. A Z report can add who closed the shift, the counted cash and the
// difference, each only if the closure holds the value, so a Z report of a closure without them
// still prints.
std::string report_text(ReportKind kind, const closures::XReportSummary& report, const std::string& company_name,
                        int receipt_width, const Time& printed_at) {
    const int w = receipt_width;
    const bool z = kind == ReportKind::Z;
    const auto& c = report.closure;
    const auto money_line = [&](std::string& out, std::string_view label, std::int64_t amount) {
        line(out, two_column_line(label, format_money_kc(amount), w));
    };
    std::string out;
    line(out, center_text(text::one_line(company_name), w));
    line(out, center_text(z ? "Z - R E P O R T" : "X - R E P O R T", w));
    line(out, "");
    line(out, two_column_line("Uzaverka c.:", c.sequenceNumber, w));
    line(out, two_column_line("Otevrel:", c.openedBy.name, w));
    if (z && c.closedBy) line(out, two_column_line("Uzavrel:", c.closedBy->name, w));
    // The time of printing as the caller gives it, not the time the closure was opened or closed.
    line(out, two_column_line("Vytisteno:", local_date_time_text(printed_at), w));
    line(out, "");
    line(out, section_heading("PREHLED", w));
    money_line(out, "Pocatecni stav:", c.startingCash);
    money_line(out, "Prodeje celkem:", report.totalSales);
    money_line(out, "  - Hotovost:", report.paymentsByMethod.cash);
    money_line(out, "  - Karta:", report.paymentsByMethod.card);
    money_line(out, "  - QR platby:", report.paymentsByMethod.qr);
    money_line(out, "  - Poukazy:", report.paymentsByMethod.voucher);
    money_line(out, "Vklady:", report.cashIn);
    money_line(out, "Vybery:", report.cashOut);
    line(out, "");
    line(out, section_heading("ZUSTATEK", w));
    money_line(out, "OCEKAVANA HOTOVOST:", report.expectedCash);
    if (z && c.actualCash) {
        money_line(out, "SKUTECNA HOTOVOST:", *c.actualCash);
        // Counted minus expected, so a shortage is negative: 95000 counted against 100000 expected
        // gives -5000.
        money_line(out, "ROZDIL:", money::sub(*c.actualCash, report.expectedCash));
    }
    // A Z report ends with six line feeds and an X report with five, ahead of the cut that
    // `build_report_job` adds.
    out.append(z ? 6 : 5, '\n');
    return out;
}

PrintJob build_report_job(ReportKind kind, const closures::XReportSummary& report, const std::string& company_name,
                          int receipt_width, const Time& printed_at) {
    PrintJob job = new_printer_buffer();
    append_text(job, report_text(kind, report, company_name, receipt_width, printed_at));
    append_bytes(job, kFeedAndCut);
    return job;
}

PrintJob build_test_page_job(int receipt_width) {
    // The guard comes before the cast because a negative difference would turn into a huge
    // unsigned length. With its two border characters the box is two narrower than the receipt: 40
    // columns at width 42. Any width below 4 gives the smallest box, "++".
    const std::size_t n = receipt_width < 4 ? 0 : static_cast<std::size_t>(receipt_width - 4);
    const std::string edge = "+" + std::string(n, '-') + "+\n";
    const std::string side = "|" + std::string(n, ' ') + "|\n";
    const std::string box = edge + side + side + side + edge + "\n\n";
    PrintJob job = new_printer_buffer();
    job.insert(job.end(), box.begin(), box.end());  // plain ASCII, laid out by hand
    append_qr(job, kTestPageAddress);
    append_text(job, "\n");
    // Undoes the centring that `append_qr` left on.
    append_bytes(job, kAlignLeft);
    append_text(job, "\n\n\n\n\n");
    append_bytes(job, kFeedAndCut);
    return job;
}

// Does not start from `new_printer_buffer` as the other jobs do: the pulse is the entire job, and
// no text or cut goes with it.
PrintJob cash_drawer_job() { return PrintJob{kDrawerPulse}; }

}  // namespace pos::printer

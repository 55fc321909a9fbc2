#pragma once
// The documents the printer prints, each built whole as one job: the sale receipt, the X and Z
// reports of a shift, the test page and the drawer pulse. The builders only lay out what they
// are given; the commands read it (printer/commands.hpp).
#include <optional>
#include <string>

#include "closures/types.hpp"
#include "models/time.hpp"
#include "printer/job.hpp"
#include "sales/types.hpp"
#include "settings/types.hpp"

namespace pos::printer {

// The text part of a receipt (before transliteration), laid out in `receipt_width`; the sale's
// time is shown at the local offset in force at its instant.
std::string receipt_text(const sales::SaleDetail& sale, const settings::CompanySettings& company, int receipt_width);

// The whole receipt: its text, a QR payment code for every QR payment with a positive
// allocation (when the shop has an IBAN), the codes of the vouchers it issued, the registry
// text, feed and cut.
PrintJob build_receipt_job(const sales::SaleDetail& sale, const settings::CompanySettings& company,
                           const std::optional<std::string>& merchant_iban, int receipt_width);

// The Czech QR payment text (Short Payment Descriptor 1.0) of one QR payment; the IBAN in its
// electronic form, without white space.
std::string payment_descriptor(const std::string& merchant_iban, std::int64_t amount, const std::string& vs);

enum class ReportKind { X, Z };
std::string report_text(ReportKind kind, const closures::XReportSummary& report, const std::string& company_name,
                        int receipt_width, const Time& printed_at);
PrintJob build_report_job(ReportKind kind, const closures::XReportSummary& report, const std::string& company_name,
                          int receipt_width, const Time& printed_at);

// The address the test page's QR code carries.
inline constexpr std::string_view kTestPageAddress = "https://www.talmeno.cz/";
PrintJob build_test_page_job(int receipt_width);

// The single byte that pulses the cash drawer: no initialise before it, no cut after it.
PrintJob cash_drawer_job();

}  // namespace pos::printer

/*
 * Runs the printer commands, from stored data to bytes on the USB device. Each command reads what
 * it needs through the state's database pool, resolves the two USB ids, then passes a finished job
 * from printer/documents.hpp to `send`. The ids are checked after the data is loaded, so an
 * unknown closure or sale is reported ahead of an unset printer. Failures leave as AppError:
 * validation for missing data or settings, internal for the transport.
 */
#include "printer/commands.hpp"

#include "audit/audit.hpp"
#include "base/app_error.hpp"
#include "closures/queries.hpp"
#include "printer/documents.hpp"
#include "printer/transport.hpp"
#include "sales/detail.hpp"
#include "settings/commands.hpp"
#include "state/app_state.hpp"

namespace pos::printer {

namespace {

struct PrinterIds {
    std::string vid;
    std::string pid;
};

// Only an absent id is refused here; an empty string passes and is left to the transport to judge.
// The vendor is checked first, so with both missing its message is the one thrown. The caller
// supplies the texts because the test page and the drawer word them differently.
PrinterIds printer_ids(const settings::PrinterSettings& s, const char* missing_vid, const char* missing_pid) {
    if (!s.printerVid) throw AppError::validation(missing_vid);
    if (!s.printerPid) throw AppError::validation(missing_pid);
    return {*s.printerVid, *s.printerPid};
}

constexpr const char* kNoVendor = "Tiskárna není nastavena. Prosím, vyplňte USB Vendor ID v nastavení aplikace.";
constexpr const char* kNoProduct = "Tiskárna není nastavena. Prosím, vyplňte USB Product ID v nastavení aplikace.";
constexpr const char* kNoTestVendor = "Zadejte USB Vendor ID pro test.";
constexpr const char* kNoTestProduct = "Zadejte USB Product ID pro test.";

// The transport returns an error text on failure and nothing on success; throwing here stops the
// caller before any step that follows the write.
void send(const PrintJob& job, const PrinterIds& ids) {
    if (auto error = usb_print_raw(job, ids.vid, ids.pid)) throw AppError::internal(std::move(*error));
}

void print_report(AppState& state, const ClosureId& closure_id, ReportKind kind) {
    const auto printer = settings::read_printer_settings(*state.db_pool());
    const auto company = settings::read_company_settings(*state.db_pool());
    const auto report = closures::fetch_closure_report(*state.db_pool(), closure_id);
    if (!report) throw AppError::validation("Uzávěrka nenalezena");
    const auto ids = printer_ids(printer, kNoVendor, kNoProduct);
    send(build_report_job(kind, *report, company.companyName, printer.receiptWidthChars, Time::now()), ids);
}

}  // namespace

void print_x_report(AppState& state, const ClosureId& closure_id) { print_report(state, closure_id, ReportKind::X); }

void print_z_report(AppState& state, const ClosureId& closure_id) { print_report(state, closure_id, ReportKind::Z); }

void test_print(AppState& state) {
    const auto printer = settings::read_printer_settings(*state.db_pool());
    const auto ids = printer_ids(printer, kNoTestVendor, kNoTestProduct);
    send(build_test_page_job(printer.receiptWidthChars), ids);
}

void open_cash_drawer(AppState& state) {
    const auto printer = settings::read_printer_settings(*state.db_pool());
    const auto ids = printer_ids(printer, kNoTestVendor, kNoTestProduct);
    send(cash_drawer_job(), ids);
    // Reached only when `send` has not thrown, so a drawer that got no pulse leaves no entry.
    audit::log_audit(state, "CASH_DRAWER_OPENED", audit::Severity::Warn);
}

// The sale is loaded before any settings are read, and the ids are checked before the layout
// starts.
void print_sale_receipt(AppState& state, const SaleId& sale_id, const SaleReader& load_sale) {
    const auto sale = load_sale(*state.db_pool(), sale_id);
    if (!sale) throw AppError::validation("Účtenka s ID " + sale_id.value + " nenalezena");
    const auto printer = settings::read_printer_settings(*state.db_pool());
    const auto company = settings::read_company_settings(*state.db_pool());
    const auto bank = settings::read_bank_settings(*state.db_pool());
    const auto ids = printer_ids(printer, kNoVendor, kNoProduct);
    send(build_receipt_job(*sale, company, bank.merchant_iban, printer.receiptWidthChars), ids);
}

void print_receipt(AppState& state, const SaleId& sale_id) {
    print_sale_receipt(state, sale_id, sales::load_sale_detail);
}

}  // namespace pos::printer

#pragma once
// Sales for the printer tests, built the way the sale reader hands them over: refunds with
// negative quantities, totals and allocations, card payments only when paid.
#include <cstdint>
#include <optional>
#include <string>

#include "sales/types.hpp"
#include "settings/types.hpp"

namespace pos::test_support::printer_sales {

inline sales::SaleDetail sale(std::string number, std::string timestamp = "2026-03-01T12:34:56Z") {
    sales::SaleDetail s;
    s.id = SaleId("01900000-0000-7000-8000-000000000001");
    s.sequenceNumber = std::move(number);
    s.timestamp = *parse_time(timestamp);
    s.transactionType = TransactionType::Sale;
    s.cashier = {UserId("01900000-0000-7000-8000-0000000000aa"), "Jana Nováková"};
    s.closure = {ClosureId("01900000-0000-7000-8000-0000000000cc"), "Z-POS1-26-0001"};
    return s;
}

// One sale line of the alternative `Item`; the line's number names its ids.
template <class Item>
Item line_of(const sales::SaleDetail& s, std::string name, double quantity, std::int64_t price, double rate) {
    Item item;
    item.id = SaleItemId("item-" + std::to_string(s.items.size() + 1));
    item.saleId = s.id;
    item.name = std::move(name);
    item.quantity = quantity;
    item.unitPriceGross = price;
    item.taxRate = rate;
    return item;
}

inline void product(sales::SaleDetail& s, std::string name, double quantity, std::int64_t price, double rate) {
    auto item = line_of<sales::SaleItemProduct>(s, std::move(name), quantity, price, rate);
    item.productId = ProductId("product-" + std::to_string(s.items.size() + 1));
    s.items.emplace_back(item);
}

inline void manual(sales::SaleDetail& s, std::string name, double quantity, std::int64_t price, double rate) {
    s.items.emplace_back(line_of<sales::SaleItemManual>(s, std::move(name), quantity, price, rate));
}

inline void voucher_item(sales::SaleDetail& s, std::string name, double quantity, std::int64_t price, double rate) {
    auto item = line_of<sales::SaleItemVoucher>(s, std::move(name), quantity, price, rate);
    item.productId = ProductId("voucher-product");
    s.items.emplace_back(item);
}

inline PaymentId payment_id(const sales::SaleDetail& s) {
    return PaymentId("payment-" + std::to_string(s.payments.size() + 1));
}

inline void cash(sales::SaleDetail& s, std::int64_t allocated, std::int64_t amount = 0) {
    s.payments.emplace_back(
        sales::SalePaymentCash{payment_id(s), amount ? amount : allocated, allocated, s.timestamp, std::nullopt});
}

inline void card(sales::SaleDetail& s, std::int64_t allocated, std::string external_id,
                 std::optional<std::string> message) {
    s.payments.emplace_back(sales::SalePaymentCard{payment_id(s), allocated, allocated, s.timestamp, std::nullopt,
                                                   std::move(external_id), std::move(message), TerminalStatus::Paid});
}

inline void qr(sales::SaleDetail& s, std::int64_t allocated, std::string vs) {
    s.payments.emplace_back(sales::SalePaymentQr{payment_id(s), allocated, allocated, s.timestamp, std::nullopt,
                                                 QrStatus::Pending, std::move(vs)});
}

inline void voucher_payment(sales::SaleDetail& s, std::int64_t allocated) {
    s.payments.emplace_back(sales::SalePaymentVoucher{payment_id(s), allocated, allocated, s.timestamp, std::nullopt,
                                                      VoucherId("voucher-1")});
}

inline void credit(sales::SaleDetail& s, std::int64_t allocated) {
    s.payments.emplace_back(sales::SalePaymentCredit{payment_id(s), allocated, allocated, s.timestamp, std::nullopt});
}

inline void issued(sales::SaleDetail& s, std::string code, std::string name, std::int64_t value, double rate) {
    s.issuedVouchers.push_back(
        {"issued-" + code, std::move(code), std::move(name), value, value, rate, VoucherStatus::Active});
}

inline settings::CompanySettings company(bool vat_payer = true) {
    settings::CompanySettings c;
    c.companyName = "Potraviny U Kapličky s.r.o.";
    c.ico = "12345678";
    c.dic = vat_payer ? std::optional<std::string>("CZ12345678") : std::nullopt;
    c.isVatPayer = vat_payer;
    c.address = "Dlouhá 12, 110 00 Praha 1";
    c.registryInfo = "";
    return c;
}

}  // namespace pos::test_support::printer_sales

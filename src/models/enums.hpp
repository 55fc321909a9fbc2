#pragma once
// The system's enumerations with their wire texts and, where the database spells a value
// differently, their stored texts. Every stored column holds the wire text unless an item
// names its own.
#include <optional>
#include <string_view>

#include "models/user_role.hpp"
#include "wire/enum.hpp"

namespace pos {

// payments.method; also the `method` tag of the payment variant records.
enum class PaymentMethod { Cash, Card, Credit, Qr, Voucher };
POS_ENUM(PaymentMethod, (Cash, "CASH"), (Card, "CARD"), (Credit, "CREDIT"), (Qr, "QR"), (Voucher, "VOUCHER"));

// products.type; also the `type` tag of Product.
enum class ProductType { Goods, Service, Voucher };
POS_ENUM(ProductType, (Goods, "GOODS"), (Service, "SERVICE"), (Voucher, "VOUCHER"));

// payments.qr_status
enum class QrStatus { Pending, PartiallyMatched, Matched, WrittenOff };
POS_ENUM(QrStatus, (Pending, "PENDING"), (PartiallyMatched, "PARTIALLY_MATCHED"), (Matched, "MATCHED"),
         (WrittenOff, "WRITTEN_OFF"));

// payments.terminal_status
enum class TerminalStatus { Pending, Paid, Failed, Canceled, Expired };
POS_ENUM(TerminalStatus, (Pending, "PENDING"), (Paid, "PAID"), (Failed, "FAILED"), (Canceled, "CANCELED"),
         (Expired, "EXPIRED"));

// sales.transaction_type, carts.transaction_type
enum class TransactionType { Sale, Refund };
POS_ENUM(TransactionType, (Sale, "SALE"), (Refund, "REFUND"));

// vouchers.status: the cancelled state is stored with two L.
enum class VoucherStatus { Active, Canceled, Expired, Redeemed };
POS_ENUM(VoucherStatus, (Active, "ACTIVE"), (Canceled, "CANCELED", "CANCELLED"), (Expired, "EXPIRED"),
         (Redeemed, "REDEEMED"));

// closures.status
enum class ClosureStatus { Closed, Open };
POS_ENUM(ClosureStatus, (Closed, "CLOSED"), (Open, "OPEN"));

// fiscal_periods.status
enum class FiscalPeriodStatus { Closed, Open };
POS_ENUM(FiscalPeriodStatus, (Closed, "CLOSED"), (Open, "OPEN"));

// cash_movements.type
enum class CashMovementType { In, Out };
POS_ENUM(CashMovementType, (In, "IN"), (Out, "OUT"));

// customer_credit_transactions.type
enum class CreditTransactionType { TopUp, Redeem, RefundCredit, Canceled };
POS_ENUM(CreditTransactionType, (TopUp, "TOP_UP"), (Redeem, "REDEEM"), (RefundCredit, "REFUND_CREDIT"),
         (Canceled, "CANCELED"));

// audit_logs.severity in the audit database.
enum class AuditSeverity { Info, Warn, Critical };
POS_ENUM(AuditSeverity, (Info, "INFO"), (Warn, "WARN"), (Critical, "CRITICAL"));

// An audit entry's stored severity is read leniently: any unknown text lists as INFO.
constexpr AuditSeverity audit_severity_from_stored(std::string_view text) {
    return wire::enum_from_stored<AuditSeverity>(text).value_or(AuditSeverity::Info);
}

// Request-only sort settings of the catalogue search; never stored.
enum class SortDirection { Asc, Desc };
POS_ENUM(SortDirection, (Asc, "asc"), (Desc, "desc"));

enum class ProductSortField { Name, PriceGross, Priority };
POS_ENUM(ProductSortField, (Name, "name"), (PriceGross, "priceGross"), (Priority, "priority"));

// The fixed column a sort field orders by; request text never reaches the SQL.
constexpr std::string_view sort_column(ProductSortField field) {
    switch (field) {
        case ProductSortField::Name: return "name";
        case ProductSortField::PriceGross: return "price_gross";
        case ProductSortField::Priority: return "priority";
    }
    return "name";
}
constexpr std::string_view sort_keyword(SortDirection direction) {
    return direction == SortDirection::Desc ? "DESC" : "ASC";
}

// voucher_events.event_type
enum class VoucherEventType { Canceled, Expired, Extended, Redeemed };
POS_ENUM(VoucherEventType, (Canceled, "CANCELED"), (Expired, "EXPIRED"), (Extended, "EXTENDED"),
         (Redeemed, "REDEEMED"));

// bank_transactions.matching_status
enum class BankTransactionMatchStatus { Unmatched, PartiallyMatched, Matched, Ignored };
POS_ENUM(BankTransactionMatchStatus, (Unmatched, "UNMATCHED"), (PartiallyMatched, "PARTIALLY_MATCHED"),
         (Matched, "MATCHED"), (Ignored, "IGNORED"));

// cart_items.item_type and sale_items.item_type; their texts are the `itemType` tags of
// CartItem and SaleItem.
enum class CartItemType { Product, Manual, Voucher };
POS_ENUM(CartItemType, (Product, "PRODUCT"), (Manual, "MANUAL"), (Voucher, "VOUCHER"));

enum class SaleItemType { Product, Manual, Voucher };
POS_ENUM(SaleItemType, (Product, "PRODUCT"), (Manual, "MANUAL"), (Voucher, "VOUCHER"));

}  // namespace pos

#include "sales/checkout.hpp"

#include <csignal>
#include <cstdlib>

#include "audit/audit.hpp"
#include "audit/document_entries.hpp"
#include "base/app_error.hpp"
#include "base/json.hpp"
#include "cart/queries.hpp"
#include "closures/queries.hpp"
#include "closures/sequence.hpp"
#include "crypto/uuid.hpp"
#include "db/error.hpp"
#include "models/money.hpp"
#include "models/sql_types.hpp"
#include "models/time.hpp"
#include "sales/refund_caps.hpp"
#include "sales/voucher_steps.hpp"
#include "state/app_state.hpp"
#include "text/czech_amount.hpp"

namespace pos::sales {

namespace {

constexpr std::string_view kClosureClosed = "Tato uzávěrka je již uzavřená. Nelze do ní prodat.";

// A stop at a named moment of the checkout, for tests of what a start after a crash finds:
// "before-commit" (the sale written, not committed), "after-commit" (committed, its audit entry
// not yet written), "after-audit" (both stored, no reply yet).
void reached(std::string_view moment) {
#ifdef POS_TEST_SEAMS
    if (const char* stop = std::getenv("POS_TEST_CHECKOUT_STOP_AT"); stop != nullptr && moment == stop)
        ::raise(SIGKILL);
#else
    (void)moment;
#endif
}

const cart::CartPaymentCard* card_of(const cart::CartPayment& p) { return std::get_if<cart::CartPaymentCard>(&p); }

// A refund's payouts to cards left the shop for the goods of its document: more than its total
// would send money back for goods that stay sold (and the document, the VAT report and the
// receipt's returned pieces would say otherwise).
void check_card_payouts(const cart::Cart& cart) {
    if (cart.transactionType != TransactionType::Refund) return;
    std::int64_t paid_out = 0;
    std::string named;
    for (const auto& p : cart.payments) {
        const auto* card = card_of(p);
        if (!card || card->terminalStatus != TerminalStatus::Paid) continue;
        paid_out = money::add(paid_out, card->amount);
        if (!named.empty()) named += ", ";
        named += text::czech_amount(card->amount);
    }
    if (paid_out <= cart.totalPriceGross) return;
    const std::string receipt = cart.parentSale ? " k účtence " + cart.parentSale->name : std::string();
    throw AppError::validation("Nelze dokončit vratku: vratka na kartu" + receipt + " (" + named + ") převyšuje " +
                               "celkovou částku vratky " + text::czech_amount(cart.totalPriceGross) +
                               ". Odeberte vratku na kartu v platbách (platební služba ji zruší) a vraťte na kartu "
                               "nejvýše částku vratky.");
}

bool took_no_money(const cart::CartPayment& p) {
    const auto* card = card_of(p);
    return card &&
           (card->terminalStatus == TerminalStatus::Failed || card->terminalStatus == TerminalStatus::Canceled ||
            card->terminalStatus == TerminalStatus::Expired);
}

// What the sale's allocations may sum to, whatever the kinds: a refund pays back at most its
// total; a sale takes at most its total in money that gives no change, and cash beside it only
// while that leaves something for the cash to pay (beyond it, the cash is change). Card money
// found after other money was taken for the same goods would otherwise stand in the document
// twice.
void check_allocations(const cart::Cart& cart) {
    std::int64_t cash = 0;
    std::int64_t other = 0;
    for (const auto& p : cart.payments) {
        if (took_no_money(p)) continue;
        const std::int64_t amount =
            std::visit([](const auto& v) { return v.amount; }, static_cast<const cart::CartPayment::variant&>(p));
        if (std::holds_alternative<cart::CartPaymentCash>(p)) cash = money::add(cash, amount);
        else other = money::add(other, amount);
    }
    const std::int64_t total = cart.totalPriceGross;
    if (cart.transactionType == TransactionType::Refund) {
        const std::int64_t paid_back = money::add(cash, other);
        if (paid_back <= total) return;
        throw AppError::validation("Nelze dokončit vratku: vráceno by bylo " + text::czech_amount(paid_back) +
                                   ", více než celková částka vratky " + text::czech_amount(total) +
                                   ". Odeberte v platbách vratku, která je navíc.");
    }
    if (other > total)
        throw AppError::validation("Nelze dokončit prodej: platby kartou, převodem, poukazem a kreditem (" +
                                   text::czech_amount(other) + ") převyšují celkovou částku " +
                                   text::czech_amount(total) + ". Odeberte v platbách platbu, která je navíc.");
    if (cash > 0 && other >= total)
        throw AppError::validation(
            "Nelze dokončit prodej: účtenku již celou hradí jiné platby než hotovost, takže "
            "hotovost " +
            text::czech_amount(cash) +
            " by byla zaplacena navíc. Odeberte v platbách platbu hotově a hotovost vraťte "
            "zákazníkovi.");
}

// The refusals that the cart as it stands inside the transaction can earn.
void check_cart(const cart::Cart& cart) {
    if (cart.items.empty()) throw AppError::validation("Nelze dokončit prodej: Košík je prázdný.");
    if (cart.remainingAmountGross > 0) throw AppError::validation("Nelze dokončit prodej: Účtenka není plně uhrazena.");
    // A pending card payment may still turn paid at the terminal after the sale: the customer
    // would be charged twice.
    for (const auto& p : cart.payments)
        if (const auto* card = card_of(p); card && card->terminalStatus == TerminalStatus::Pending)
            throw AppError::validation("Nelze dokončit prodej: Platba kartou ještě čeká na terminál.");
    // A negative sale would pass as paid with nothing paid out: that is a refund, made in
    // refund mode.
    if (cart.transactionType == TransactionType::Sale && cart.totalPriceGross < 0)
        throw AppError::validation("Nelze dokončit prodej: Celková částka prodeje nesmí být záporná.");
    // No change is given from a voucher or from credit: a line taken out after they were
    // reserved would otherwise draw them down whole.
    std::int64_t drawn = 0;
    for (const auto& p : cart.payments) {
        if (const auto* v = std::get_if<cart::CartPaymentVoucher>(&p)) drawn = money::add(drawn, v->amount);
        if (const auto* c = std::get_if<cart::CartPaymentCredit>(&p)) drawn = money::add(drawn, c->amount);
    }
    if (drawn > cart.totalPriceGross)
        throw AppError::validation("Nelze dokončit prodej: Platba poukazem a kreditem převyšuje celkovou částku.");
    check_card_payouts(cart);
    check_allocations(cart);
}

// Card payments the terminal failed, cancelled or let expire took no money: they are not the
// sale's, and the discard of the cart releases them.
std::vector<cart::CartPayment> payments_taken(const std::vector<cart::CartPayment>& payments) {
    std::vector<cart::CartPayment> taken;
    taken.reserve(payments.size());
    for (const auto& p : payments)
        if (!took_no_money(p)) taken.push_back(p);
    return taken;
}

}  // namespace

std::vector<NewSaleItem> map_cart_items_to_sale_items(const std::vector<cart::CartItem>& items, const SaleId& sale_id,
                                                      double quantity_factor) {
    std::vector<NewSaleItem> out;
    out.reserve(items.size());
    for (const auto& item : items) {
        NewSaleItem line;
        line.id = SaleItemId(new_id());
        line.sale_id = sale_id;
        std::visit(
            [&](const auto& i) {
                using T = std::decay_t<decltype(i)>;
                if constexpr (std::is_same_v<T, cart::CartItemProduct>) {
                    line.type = SaleItemType::Product;
                    line.product_id = i.productId;
                } else if constexpr (std::is_same_v<T, cart::CartItemVoucher>) {
                    line.type = SaleItemType::Voucher;
                    line.product_id = i.productId;
                } else {
                    line.type = SaleItemType::Manual;
                }
                line.name = i.name;
                line.quantity = i.quantity * quantity_factor;
                line.unit_price_gross = i.unitPriceGross;
                line.tax_rate = i.taxRate;
            },
            static_cast<const cart::CartItem::variant&>(item));
        out.push_back(std::move(line));
    }
    return out;
}

std::vector<NewSalePayment> map_cart_payments_to_sale_payments(const std::vector<cart::CartPayment>& payments,
                                                               std::int64_t amount_factor) {
    std::vector<NewSalePayment> out;
    out.reserve(payments.size());
    for (const auto& payment : payments) {
        NewSalePayment p;
        std::visit(
            [&](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, cart::CartPaymentCash>) p.method = PaymentMethod::Cash;
                if constexpr (std::is_same_v<T, cart::CartPaymentCard>) p.method = PaymentMethod::Card;
                if constexpr (std::is_same_v<T, cart::CartPaymentCredit>) p.method = PaymentMethod::Credit;
                if constexpr (std::is_same_v<T, cart::CartPaymentQr>) p.method = PaymentMethod::Qr;
                if constexpr (std::is_same_v<T, cart::CartPaymentVoucher>) {
                    p.method = PaymentMethod::Voucher;
                    p.voucher_id = v.voucherId;
                }
                p.payment_id = v.paymentId;
                p.amount = amount_factor < 0 ? money::sub(0, v.amount) : v.amount;
            },
            static_cast<const cart::CartPayment::variant&>(payment));
        out.push_back(std::move(p));
    }
    return out;
}

std::string insert_sale_tx(db::Transaction& tx, const NewSale& sale) {
    // Read again here: a shift closed since the command looked at it takes no more sales.
    if (tx.one<ClosureStatus>("SELECT status FROM closures WHERE id = ?", sale.closure_id) == ClosureStatus::Closed)
        throw db::invalid_data(kClosureClosed);
    const bool refund = sale.transaction_type == TransactionType::Refund;
    const std::string number = closures::next_sequence_number(
        tx, refund ? closures::DocumentKind::Refund : closures::DocumentKind::Sale, sale.closure_id);
    const Time sale_time = Time::now();

    tx.exec(
        "INSERT INTO sales (id, sequence_number, timestamp, total_amount, transaction_type, parent_sale_id, "
        "cashier_id, closure_id, notes, customer_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        sale.id, number, sale_time.text(), sale.total_amount, sale.transaction_type, sale.parent_sale_id,
        sale.cashier_id, sale.closure_id, sale.notes, sale.customer_id);
    if (refund) cancel_parent_sale_vouchers(tx.connection(), sale.parent_sale_id, sale.items);

    for (const auto& line : sale.items) {
        tx.exec(
            "INSERT INTO sale_items (id, sale_id, item_type, product_id, name, quantity, unit_price_gross, tax_rate) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
            line.id, line.sale_id, line.type, line.type == SaleItemType::Manual ? std::nullopt : line.product_id,
            line.name, line.quantity, line.unit_price_gross, line.tax_rate);
        if (line.type == SaleItemType::Voucher && line.quantity > 0)
            issue_line_vouchers(tx.connection(), line, sale_time);
    }
    for (const auto& p : sale.payments) {
        if (p.method == PaymentMethod::Voucher)
            apply_voucher_payment(tx.connection(), sale.id, *p.voucher_id, p.amount);
        tx.exec("INSERT INTO sale_payments (sale_id, payment_id, allocated_amount) VALUES (?, ?, ?)", sale.id,
                p.payment_id, p.amount);
    }
    return number;
}

SaleId checkout(AppState& state) {
    auto pool = state.db_pool();
    // The shift comes before the login: with neither, the shift is what the register asks for.
    const auto closure = closures::find_open_closure(*pool);
    if (!closure) throw AppError::validation("Nelze dokončit prodej: Chybí aktivní uzávěrka.");
    const UserId user(state.current_user_id());
    const CartId cart_id = cart::get_or_create_active_cart(*pool, user);

    const SaleId sale_id(new_id());
    TransactionType type{};
    nlohmann::json details;
    std::vector<cart::UnrecordedCardPayment> unrecorded;
    pool->transaction([&](db::Transaction& tx) {
        // The cart is read under the write lock, so the sale is exactly what was checked: a line
        // or payment added meanwhile is either in it or fails on the vanished cart.
        if (!tx.optional<int>("SELECT 1 FROM carts WHERE id = ? AND owner_id = ? AND status = 'ACTIVE'", cart_id, user))
            throw db::invalid_data(cart::kDoubleCheckout);
        const cart::Cart cart = cart::load_cart(tx.connection(), cart_id);
        check_cart(cart);
        check_refund_caps(tx.connection(), cart_id);

        type = cart.transactionType;
        const bool refund = type == TransactionType::Refund;
        NewSale sale;
        sale.id = sale_id;
        sale.cashier_id = user;
        sale.closure_id = closure->id;
        sale.items = map_cart_items_to_sale_items(cart.items, sale_id, refund ? -1.0 : 1.0);
        sale.payments = map_cart_payments_to_sale_payments(payments_taken(cart.payments), refund ? -1 : 1);
        if (cart.parentSale) sale.parent_sale_id = cart.parentSale->id;
        if (cart.customer) sale.customer_id = cart.customer->id;
        if (refund) sale.notes = cart.parentSale ? "Částečná reklamace z účtenky" : "Volná reklamace";
        sale.total_amount = refund ? money::sub(0, cart.totalPriceGross) : cart.totalPriceGross;
        sale.transaction_type = type;
        // The number goes into the trail too: audit.db outlives a lost pos.db, and a restore
        // continues every series past the numbers recorded there.
        const std::string number = insert_sale_tx(tx, sale);
        details = audit::sale_entry_details(sale_id.value, number, static_cast<std::int64_t>(cart.items.size()),
                                            sale.total_amount);
        cart::credit_refund_payouts(tx.connection(), cart, user);
        // The sale holds every payment that took money; what the discard releases took none.
        unrecorded = cart::delete_cart_rows(tx.connection(), cart_id, user);
        reached("before-commit");
    });
    reached("after-commit");
    audit::log_audit(state, type == TransactionType::Refund ? "SALE_REFUND" : "SALE_CHECKOUT", audit::Severity::Info,
                     details);
    reached("after-audit");
    cart::log_unrecorded_card_money(state, cart_id, unrecorded, "SALE_CHECKOUT");
    return sale_id;
}

}  // namespace pos::sales

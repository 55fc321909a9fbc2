#pragma once
// The identifier types. Each is its own type over the id's text (wire/id.hpp), so an id of
// one kind of record cannot be passed where another kind is meant.
#include "wire/id.hpp"

namespace pos {

POS_ID(SaleId);
POS_ID(SaleItemId);
POS_ID(ProductId);
POS_ID(TaxId);
POS_ID(CategoryId);
POS_ID(ClosureId);
POS_ID(FiscalPeriodId);
POS_ID(CustomerId);
POS_ID(VoucherId);
POS_ID(PaymentId);
POS_ID(UserId);
POS_ID(CartId);
POS_ID(CartItemId);
POS_ID(CashMovementId);
POS_ID(CustomerNoteId);
POS_ID(LegalDocumentId);
POS_ID(VoucherEventId);
POS_ID(CreditTransactionId);

}  // namespace pos

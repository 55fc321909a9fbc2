// An empty sale cart as the back end sends it, for the stand-in bridges of the shell's tests.
export function emptyWireCart(id: string) {
  return {
    id,
    customer: null,
    items: [],
    payments: [],
    remainingAmountGross: 0,
    totalPaidGross: 0,
    totalPriceGross: 0,
    cardAttempts: [],
  };
}

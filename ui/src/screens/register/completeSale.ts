// Closing the cart: checkout stores the sale, then the receipt is printed. The sale stands
// whether or not it printed; every failure goes to the log and the operator stays where he was,
// told why the cart was not closed.
import type { QueryClient } from "@tanstack/react-query";
import { commands } from "../../bindings";
import { activeClosureQuery } from "../../commands/closures";
import { errorMessage, logError } from "../../commands/logger";
import { refusalText } from "../../components/refusal";
import { CART_UPDATED_EVENT } from "./useCart";

export type CompleteSaleContext = {
  hasUser: boolean;
  queryClient: QueryClient;
  goToRegister: () => Promise<unknown> | void;
};

/** Closes the cart; gives the reason to show when it was not closed, else null. */
export async function completeSale({ hasUser, queryClient, goToRegister }: CompleteSaleContext): Promise<string | null> {
  try {
    if (!hasUser) {
      logError("Cannot complete sale: Missing logged-in user.");
      return "Nikdo není přihlášen.";
    }
    const closure =
      queryClient.getQueryData(activeClosureQuery.queryKey) ?? (await queryClient.fetchQuery(activeClosureQuery));
    if (!closure) {
      logError("Cannot complete sale: Missing active closure.");
      return "Chybí aktivní uzávěrka.";
    }
    const checkout = await commands.checkout();
    if (checkout.status === "error") {
      logError(`Error saving receipt: ${checkout.error}`);
      return refusalText(checkout.error);
    }
    const printed = await commands.printReceipt(checkout.data);
    if (printed.status === "error") logError(`Error printing: ${printed.error}`);
    window.dispatchEvent(new Event(CART_UPDATED_EVENT));
    await goToRegister();
    return null;
  } catch (err) {
    logError(`Critical error saving receipt: ${errorMessage(err)}`);
    return refusalText(err);
  }
}

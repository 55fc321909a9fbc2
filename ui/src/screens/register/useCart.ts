// The register keeps no cart of its own: every change goes to the back end and the whole cart is
// read again, so the cache entry "cart" is the one picture of the sale in progress.
import { useMutation, useQuery, useQueryClient, type QueryKey } from "@tanstack/react-query";
import { useNavigate } from "@tanstack/react-router";
import { useCallback, useEffect, useMemo, useState } from "react";
import { findCart, type Cart } from "../../commands/cart";
import { errorMessage, logError } from "../../commands/logger";
import { refusalText, type FieldLabels } from "../../components/refusal";
import { cardOutcomeOpen, EMPTY_CART } from "./registerRules";

export const CART_KEY = ["cart"] as const;
export const CUSTOMER_KEY = ["customer"] as const;
export const PARKED_CARTS_KEY = ["parkedCarts"] as const;
export const CART_UPDATED_EVENT = "cart-updated";

export const cartQuery = { queryKey: CART_KEY, queryFn: () => findCart(), retry: false } as const;
/** While card money waits on the terminal or the card service, the cart is read this often. */
export const CARD_OUTCOME_INTERVAL_MS = 2_000;

export function useCart(): { cart: Cart; isLoading: boolean } {
  const navigate = useNavigate();
  const queryClient = useQueryClient();
  // The polling task records what the card service decided on its own: while the cart holds
  // card money of unknown outcome the page reads it again, so the change shows without a click.
  const query = useQuery({
    ...cartQuery,
    refetchInterval: (q) => (cardOutcomeOpen(q.state.data) ? CARD_OUTCOME_INTERVAL_MS : false),
  });
  const failed = query.isError;
  const failure = query.error;
  useEffect(() => {
    if (!failed) return;
    logError(`Unexpected error loading cart: ${errorMessage(failure)}`);
    void navigate({ to: "/closures" });
  }, [failed, failure, navigate]);
  useEffect(() => {
    const reread = () => void queryClient.invalidateQueries({ queryKey: CART_KEY });
    window.addEventListener(CART_UPDATED_EVENT, reread);
    return () => window.removeEventListener(CART_UPDATED_EVENT, reread);
  }, [queryClient]);
  return { cart: query.data ?? EMPTY_CART, isLoading: query.isPending };
}

/**
 * Where a refused action's reason is shown: the back end's text next to the control the person
 * used, in the back office's Czech words for the lower layers' generic texts. A new attempt
 * clears it, so it is gone once the next action of that place has gone through.
 */
export type RefusalSlot = { text: string | null; show: (error: unknown) => void; clear: () => void };

/** `labels` names the fields of the place whose label its request key does not say. */
export function useRefusal(labels?: FieldLabels): RefusalSlot {
  const [text, setText] = useState<string | null>(null);
  const show = useCallback((error: unknown) => setText(refusalText(error, labels)), [labels]);
  const clear = useCallback(() => setText(null), []);
  return useMemo(() => ({ text, show, clear }), [text, show, clear]);
}

/**
 * One refusal for a place of many like controls (the cart's lines, the catalogue's rows): shown
 * beside the control that was refused, and gone as soon as any control of the place is used
 * again, since the cause it named may be gone with it.
 */
export type PlaceRefusal = { at: string | null; text: string | null; slotFor: (at: string) => Pick<RefusalSlot, "show" | "clear"> };

export function usePlaceRefusal(): PlaceRefusal {
  const [refused, setRefused] = useState<{ at: string; text: string } | null>(null);
  const slotFor = useCallback(
    (at: string) => ({
      show: (error: unknown) => setRefused({ at, text: refusalText(error) }),
      clear: () => setRefused(null),
    }),
    [],
  );
  return useMemo(() => ({ at: refused?.at ?? null, text: refused?.text ?? null, slotFor }), [refused, slotFor]);
}

type ActionOptions<V, R> = {
  run: (variables: V) => Promise<R>;
  /** Where a refusal is shown; the log gets it either way. */
  refusal?: Pick<RefusalSlot, "show" | "clear">;
  /** The log line's lead; the error's text follows it. */
  failureLog: string;
  /** Whether credit or the customer can change, so the customer records are read again too. */
  customer?: boolean;
  onSuccess?: (result: R, variables: V) => void;
  onError?: (error: unknown) => void;
};

/** A change made from the register: on success the cart (and maybe the customer) is read again. */
export function useRegisterAction<V = void, R = unknown>(options: ActionOptions<V, R>) {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: options.run,
    meta: { failureLog: options.failureLog },
    onMutate: () => options.refusal?.clear(),
    onSuccess: async (result, variables) => {
      options.onSuccess?.(result, variables);
      await invalidateRegister(queryClient, options.customer === true);
    },
    onError: (error) => {
      options.refusal?.show(error);
      options.onError?.(error);
      // A refused action may still have left its trace: a card request whose answer never came
      // stays in the cart while the register checks it, and the screen shows it at once.
      void queryClient.invalidateQueries({ queryKey: CART_KEY });
    },
  });
}

export async function invalidateRegister(
  queryClient: ReturnType<typeof useQueryClient>,
  customer: boolean,
): Promise<void> {
  const keys: QueryKey[] = customer ? [CART_KEY, CUSTOMER_KEY] : [CART_KEY];
  await Promise.all(keys.map((queryKey) => queryClient.invalidateQueries({ queryKey })));
}

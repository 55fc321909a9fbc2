// The register: which of its three modes shows follows from the back end's cart alone, so
// starting, taking over or checking out a refund switches the screen by itself.
import { Center, Loader, SimpleGrid, Stack } from "@mantine/core";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useNavigate } from "@tanstack/react-router";
import { memo, useCallback, useEffect, useLayoutEffect, useRef, useState, type CSSProperties, type ReactNode } from "react";
import type { Cart } from "../../commands/cart";
import { activeClosureQuery } from "../../commands/closures";
import type { PaymentMethod } from "../../commands/payments";
import { PageCard } from "../../shell/PageCard";
import { useDynamicBreadcrumb } from "../../stores/breadcrumb";
import { CartPanel, type RegisterView } from "./CartPanel";
import { FinishView } from "./FinishView";
import { AppliedPaymentsPanel } from "./AppliedPaymentsPanel";
import { CardPaymentPanel } from "./CardPaymentPanel";
import { CashPaymentPanel } from "./CashPaymentPanel";
import { CreditPaymentPanel } from "./CreditPaymentPanel";
import { PaymentMethodSwitcher } from "./PaymentMethodSwitcher";
import { QrPaymentPanel } from "./QrPaymentPanel";
import { VoucherPaymentPanel } from "./VoucherPaymentPanel";
import { useTerminalHealth } from "./paymentShared";
import { ProductPanel } from "./ProductPanel";
import { RegisterNotices, useRegisterNotices } from "./RegisterNotices";
import { NOTICES_ROOM, REGISTER_HEIGHT } from "./registerLayout";
import { FreeRefundPayments } from "./FreeRefundPayments";
import { OriginalPaymentsPanel } from "./OriginalPaymentsPanel";
import { OriginalReceiptPanel, useReceiptReturns } from "./OriginalReceiptPanel";
import { dueBesideCard, registerMode } from "./registerRules";
import { RegisterScanner } from "./registerScanner";
import { focusAfterViewSwitch } from "./scannerFocus";
import { CART_KEY, useCart } from "./useCart";

type View = RegisterView | "finish";

function Columns({ left, right }: { left: ReactNode; right: ReactNode }) {
  return (
    <SimpleGrid cols={{ base: 1, md: 2 }} spacing="md">
      <PageCard h={REGISTER_HEIGHT} data-focus-scope>
        {left}
      </PageCard>
      <PageCard h={REGISTER_HEIGHT} data-focus-scope>
        {right}
      </PageCard>
    </SimpleGrid>
  );
}

/** The view shown and the way to another; entering a view reads the cart again. */
type ModeProps = { cart: Cart; isLoading: boolean; view: View; setView: (v: View) => void };

function FullLoader() {
  return (
    <PageCard h={REGISTER_HEIGHT}>
      <Center style={{ flex: 1 }}>
        <Loader size="xl" />
      </Center>
    </PageCard>
  );
}

function SalePaymentsView({ cart, onViewChange }: { cart: Cart; onViewChange: (v: RegisterView) => void }) {
  const [method, setMethod] = useState<PaymentMethod>("CASH");
  const health = useTerminalHealth(
    cart.cardAttempts.find((a) => a.trouble !== null)?.trouble ?? null,
    cart.cardAttempts.length > 0 || cart.payments.some((p) => p.method === "CARD" && p.terminalStatus === "PENDING"),
  );
  const due = cart.remainingAmountGross;
  let panel: ReactNode;
  switch (method) {
    case "CASH":
      // Cash is offered only for what card money on its way does not cover.
      panel = <CashPaymentPanel due={due} offered={dueBesideCard(cart)} refund={false} />;
      break;
    case "CARD":
      panel = (
        <CardPaymentPanel
          due={due}
          health={health}
          pendingCard={cart.payments.some((p) => p.method === "CARD" && p.terminalStatus === "PENDING")}
          cart={cart}
        />
      );
      break;
    case "QR":
      // A transfer, too, only for what the card money on its way leaves.
      panel = <QrPaymentPanel due={dueBesideCard(cart)} />;
      break;
    case "VOUCHER":
      // Neither a voucher nor credit is offered for what card money on its way covers.
      panel = <VoucherPaymentPanel due={dueBesideCard(cart)} payments={cart.payments} />;
      break;
    case "CREDIT":
      panel = cart.customer ? <CreditPaymentPanel cart={cart} refund={false} /> : null;
      break;
  }
  return (
    <Columns
      left={<AppliedPaymentsPanel cart={cart} onViewChange={onViewChange} />}
      right={
        // Whatever a long refusal or notice adds at the largest scale can be scrolled to, never
        // cut off unseen at the card's edge.
        <Stack gap="xs" style={{ flex: 1, minHeight: 0, overflowY: "auto" }} data-testid="payments-method-panel">
          <PaymentMethodSwitcher
            type="SALE"
            cart={cart}
            method={method}
            onChange={setMethod}
            terminalOnline={health.online}
            cardOffReason={health.offReason}
          />
          {panel}
        </Stack>
      }
    />
  );
}

function SaleRegister({ cart, isLoading, view, setView }: ModeProps) {
  const finish = useCallback(() => setView("finish"), [setView]);
  if (isLoading) return <FullLoader />;
  if (view === "finish") return <FinishView cart={cart} goToCart={() => setView("cart")} />;
  if (view === "payments") return <SalePaymentsView cart={cart} onViewChange={setView} />;
  return (
    <Columns
      left={
        <CartPanel cart={cart} isLoading={isLoading} view="cart" onViewChange={setView} onFinish={finish} />
      }
      right={<ProductPanel variant="sale" />}
    />
  );
}

function FreeRefundRegister({ cart, isLoading, view, setView }: ModeProps) {
  const finish = useCallback(() => setView("finish"), [setView]);
  useDynamicBreadcrumb("Vratka (volná)", "title");
  if (isLoading) return <FullLoader />;
  if (view === "finish") return <FinishView cart={cart} goToCart={() => setView("cart")} />;
  if (view === "payments") return <FreeRefundPayments cart={cart} onViewChange={setView} />;
  return (
    <Columns
      left={
        <CartPanel cart={cart} isLoading={isLoading} view="cart" onViewChange={setView} onFinish={finish} />
      }
      right={<ProductPanel variant="refund" />}
    />
  );
}

function SaleRefundRegister({ cart, isLoading, view, setView }: ModeProps) {
  const finish = useCallback(() => setView("finish"), [setView]);
  useDynamicBreadcrumb(`Vratka k dokladu #${cart.parentSale?.name ?? ""}`, "title");
  const returns = useReceiptReturns(cart.parentSale?.id ?? null, cart);
  if (isLoading) return <FullLoader />;
  if (view === "finish") return <FinishView cart={cart} goToCart={() => setView("cart")} />;
  if (view === "payments") {
    return (
      <Columns
        left={<AppliedPaymentsPanel cart={cart} onViewChange={setView} />}
        right={
          <OriginalPaymentsPanel cart={cart} receipt={returns.receipt} refunds={returns.refunds} loading={returns.loading} />
        }
      />
    );
  }
  return (
    <Columns
      left={
        <CartPanel
          cart={cart}
          isLoading={isLoading}
          lineLimits={returns.lineLimits}
          view="cart"
          onViewChange={setView}
          onFinish={finish}
        />
      }
      right={<OriginalReceiptPanel cart={cart} returns={returns} />}
    />
  );
}

/**
 * The view of the cart `key` names; a new cart starts in its cart view. Entering a view reads the
 * cart again. The handlers keep their identity across reads of the cart, so the parts of the
 * screen that take them are not drawn again.
 */
function useRegisterView(key: string): [View, (v: View) => void, () => void] {
  const [held, setHeld] = useState<{ key: string; view: View }>({ key, view: "cart" });
  const current = useRef(key);
  useLayoutEffect(() => {
    current.current = key;
  }, [key]);
  const queryClient = useQueryClient();
  const view = held.key === key ? held.view : "cart";
  const enter = useCallback(
    (next: View) => {
      setHeld({ key: current.current, view: next });
      focusAfterViewSwitch();
      void queryClient.invalidateQueries({ queryKey: CART_KEY });
    },
    [queryClient],
  );
  // A scan on another view brings the product search back; on the cart view nothing changes.
  const viewRef = useRef(view);
  useLayoutEffect(() => {
    viewRef.current = view;
  }, [view]);
  const showCart = useCallback(() => {
    if (viewRef.current !== "cart") enter("cart");
  }, [enter]);
  return [view, enter, showCart];
}

const scanVariant = (mode: ReturnType<typeof registerMode>) =>
  mode === "sale" ? "sale" : mode === "freeRefund" ? "refund" : null;

export default function RegisterScreen() {
  // The window's height is shared: the notices' one line, the rest the sale's; nothing scrolls the page.
  const notices = useRegisterNotices();
  const style = { "--register-notices": notices.length > 0 ? NOTICES_ROOM : "0px" } as CSSProperties;
  return (
    <div style={style}>
      <RegisterNotices notices={notices} />
      <Modes />
    </div>
  );
}

function RegisterModes() {
  const navigate = useNavigate();
  const closure = useQuery(activeClosureQuery);
  const { cart, isLoading } = useCart();
  const noShift = closure.isSuccess && closure.data === null;
  useEffect(() => {
    if (noShift) void navigate({ to: "/closures", replace: true });
  }, [noShift, navigate]);
  const mode = registerMode(cart);
  // A new cart (after checkout, parking or taking over) or a new mode starts in its cart view.
  const key = `${mode}:${cart.id}`;
  const [view, setView, showCart] = useRegisterView(key);
  if (noShift) return null;
  const props = { cart, isLoading, view, setView };
  // The scanner stands above what a new cart rebuilds: a code typed across the rebuild is heard whole.
  const register = (
    <RegisterScanner variant={scanVariant(mode)} showSearch={showCart}>
      {mode === "sale" ? (
        <SaleRegister key={key} {...props} />
      ) : mode === "freeRefund" ? (
        <FreeRefundRegister key={key} {...props} />
      ) : (
        <SaleRefundRegister key={key} {...props} />
      )}
    </RegisterScanner>
  );
  return register;
}

// The notices coming or going do not draw the sale again.
const Modes = memo(RegisterModes);

// One receipt: its lines, payments with their QR codes, issued vouchers and linked documents, the
// copy print, and the start of a refund against it in the register.
import { Anchor, Badge, Box, Button, Card, Divider, Grid, Group, Modal, Stack, Table, Text, Title } from "@mantine/core";
import {
  IconArrowBackUp,
  IconCash,
  IconCreditCard,
  IconPrinter,
  IconQrcode,
  IconTicket,
  IconWallet,
} from "@tabler/icons-react";
import { useQuery } from "@tanstack/react-query";
import { getRouteApi, Link, useNavigate } from "@tanstack/react-router";
import { useState, type ReactNode } from "react";
import { assertNever } from "../../commands/assert";
import { findCart, startRefundMode } from "../../commands/cart";
import { activeClosureQuery } from "../../commands/closures";
import { moneyFromMinorUnits, toMinorUnits, type Money } from "../../commands/currency";
import { errorMessage, logError } from "../../commands/logger";
import { paymentMethodLabel, type PaymentMethod } from "../../commands/payments";
import { printReceipt, saleDetailQuery, transactionTypeColor, transactionTypeLabel, type SaleDetail, type TransactionType } from "../../commands/sales";
import { bankSettingsQuery } from "../../commands/settings";
import { ProductLink } from "../../components/ProductLink";
import { Refusal } from "../../components/Refusal";
import { useFormatter } from "../../shell/LocaleProvider";
import { useAuthStore } from "../../stores/auth";
import { useDynamicBreadcrumb } from "../../stores/breadcrumb";
import { itemCount, offersQrCode, offersRefund, refundNotOursText, refundStart } from "./salesRules";
import { QrPaymentModal } from "./SpaydQrCode";
import tables from "../tables.module.css";

const route = getRouteApi("/sales/$saleId");

type Payment = SaleDetail["payments"][number];

const PRINT_REFUSED = "Kopii účtenky se nepodařilo vytisknout";
const REFUND_REFUSED = "Vratku se nepodařilo zahájit";

export function TransactionTypeBadge({ type }: { type: TransactionType }) {
  return (
    <Badge color={transactionTypeColor[type]} variant="light">
      {transactionTypeLabel[type]}
    </Badge>
  );
}

const QR_STATE: Record<string, [string, string]> = {
  PENDING: ["Čeká na platbu", "orange"],
  PARTIALLY_MATCHED: ["Částečně", "blue"],
  MATCHED: ["Uhrazeno", "green"],
  WRITTEN_OFF: ["Odepsáno", "gray"],
};
const TERMINAL_STATE: Record<string, [string, string]> = {
  PAID: ["Schváleno", "green"],
  PENDING: ["Čeká se na terminál...", "blue"],
  FAILED: ["Zamítnuto", "red"],
  EXPIRED: ["Vypršela platnost", "red"],
  CANCELED: ["Zrušeno", "red"],
};
const VOUCHER_STATE: Record<string, [string, string]> = {
  ACTIVE: ["Aktivní", "green"],
  CANCELED: ["Zrušen", "red"],
  EXPIRED: ["Vypršel", "gray"],
  REDEEMED: ["Použito", "orange"],
};

function StateBadge({ table, state, fallback }: { table: Record<string, [string, string]>; state: string; fallback?: string }) {
  const [label, color] = table[state] ?? [state, fallback ?? "gray"];
  return (
    <Badge color={color} variant="light">
      {label}
    </Badge>
  );
}

function methodIcon(method: PaymentMethod): ReactNode {
  switch (method) {
    case "CASH":
      return <IconCash size={18} />;
    case "CARD":
      return <IconCreditCard size={18} />;
    case "QR":
      return <IconQrcode size={18} />;
    case "VOUCHER":
      return <IconTicket size={18} />;
    case "CREDIT":
      return <IconWallet size={18} />;
    default:
      return assertNever(method);
  }
}

// In the narrow column the caption may wrap; numbers, amounts and dates stay whole on one line.
// A name (`text`) wraps inside the room that is left.
function Recap({ label, text = false, children }: { label: string; text?: boolean; children: ReactNode }) {
  return (
    <Group justify="space-between" wrap="nowrap" align="flex-start" data-testid="sale-recap-row">
      <Text size="sm" c="dimmed" style={{ minWidth: 0 }}>
        {label}
      </Text>
      <Box
        className={text ? tables.wrapText : tables.nowrap}
        ta="right"
        style={text ? { minWidth: 0 } : { flexShrink: 0 }}
        data-testid={text ? undefined : "sale-recap-value"}
      >
        {children}
      </Box>
    </Group>
  );
}

function lineTotal(unitPrice: Money, quantity: number): Money {
  return moneyFromMinorUnits(toMinorUnits(unitPrice) * quantity);
}

function PaymentRow({ sale, payment, onShowQr }: { sale: SaleDetail; payment: Payment; onShowQr: (p: Payment & { method: "QR" }) => void }) {
  const fmt = useFormatter();
  const bank = useQuery(bankSettingsQuery);
  let middle: ReactNode = null;
  if (payment.method === "CARD") middle = <StateBadge table={TERMINAL_STATE} state={payment.terminalStatus} fallback="red" />;
  if (payment.method === "QR")
    middle = (
      <Stack gap={2}>
        <Group gap="xs" wrap="nowrap">
          <StateBadge table={QR_STATE} state={payment.qrStatus} />
          {offersQrCode(sale, payment) && (
            <Button size="compact-xs" variant="light" loading={bank.isLoading} onClick={() => onShowQr(payment)} data-testid="sale-show-qr">
              Zobrazit QR
            </Button>
          )}
        </Group>
        {/* Once the notice of the import is closed, this is where the money taken back shows. */}
        {toMinorUnits(payment.reversedAmount) > 0 && (
          <Text size="xs" c="red" data-testid="sale-qr-reversed">
            Banka platbu stornovala, plátci vráceno {fmt.money(payment.reversedAmount)}
          </Text>
        )}
      </Stack>
    );
  return (
    <Table.Tr data-testid="sale-payment-row">
      <Table.Td>
        <Group gap="xs" wrap="nowrap">
          {methodIcon(payment.method)}
          <Text size="sm">{paymentMethodLabel(payment.method)}</Text>
          {payment.method === "CARD" && payment.message && (
            <Text size="xs" c="dimmed">
              {payment.message}
            </Text>
          )}
        </Group>
      </Table.Td>
      <Table.Td>{middle}</Table.Td>
      <Table.Td ta="right" fw={700}>
        {fmt.money(payment.allocatedAmount)}
      </Table.Td>
    </Table.Tr>
  );
}

export default function SaleDetailScreen() {
  const { saleId } = route.useLoaderData();
  const fmt = useFormatter();
  const navigate = useNavigate();
  const user = useAuthStore((s) => s.user);
  const detail = useQuery(saleDetailQuery(saleId));
  const active = useQuery(activeClosureQuery);
  const sale = detail.data ?? null;
  useDynamicBreadcrumb(sale ? `Doklad #${sale.sequenceNumber}` : "Detail dokladu", "title");
  const [qr, setQr] = useState<{ amount: Money; vs: string } | null>(null);
  const [cartBusy, setCartBusy] = useState(false);
  const [printing, setPrinting] = useState(false);
  const [starting, setStarting] = useState(false);
  // The last refusal of the copy print or the refund's start, shown under their buttons until
  // the next of them succeeds.
  const [refusal, setRefusal] = useState<{ title: string; error: unknown } | null>(null);
  if (!sale) return null;

  const shiftOpen = !!active.data;
  const copyPrint = async () => {
    setPrinting(true);
    try {
      const result = await printReceipt(sale.id);
      if (result.status === "error") {
        logError(`Chyba tisku kopie: ${result.error}`);
        setRefusal({ title: PRINT_REFUSED, error: result.error });
      } else setRefusal(null);
    } catch (err) {
      logError(`Neočekávaná chyba tisku kopie: ${errorMessage(err)}`);
      setRefusal({ title: PRINT_REFUSED, error: err });
    } finally {
      setPrinting(false);
    }
  };
  const startRefund = async () => {
    if (!shiftOpen) return;
    setStarting(true);
    try {
      const decision = refundStart(shiftOpen, await findCart());
      if (decision === "cart-busy") {
        setCartBusy(true);
        return;
      }
      if (decision !== "start") return;
      await startRefundMode(sale.id);
      setRefusal(null);
      window.dispatchEvent(new Event("cart-updated"));
      await navigate({ to: "/register" });
    } catch (err) {
      logError(`Unexpected error starting refund mode: ${errorMessage(err)}`);
      setRefusal({ title: REFUND_REFUSED, error: err });
    } finally {
      setStarting(false);
    }
  };

  return (
    <Grid data-testid="sale-detail-screen">
      <Grid.Col span={{ base: 12, md: 8 }}>
        <Card withBorder>
          <Stack>
            <Title order={4}>Položky na účtence</Title>
            <Table.ScrollContainer minWidth={500} type="native">
              <Table striped data-testid="sale-items">
                <Table.Thead>
                  <Table.Tr>
                    <Table.Th>Produkt</Table.Th>
                    <Table.Th ta="center">Množství</Table.Th>
                    <Table.Th ta="right">Cena za kus</Table.Th>
                    <Table.Th ta="right">Celkem</Table.Th>
                  </Table.Tr>
                </Table.Thead>
                <Table.Tbody>
                  {sale.items.map((i) => (
                    <Table.Tr key={i.id} data-testid="sale-item-row">
                      <Table.Td>
                        {i.itemType === "MANUAL" ? (
                          i.name
                        ) : (
                          <Anchor component={ProductLink} productId={i.productId}>
                            {i.name}
                          </Anchor>
                        )}
                      </Table.Td>
                      <Table.Td ta="center">{fmt.decimal(i.quantity)}</Table.Td>
                      <Table.Td ta="right">{fmt.money(i.unitPriceGross)}</Table.Td>
                      <Table.Td ta="right" fw={700} data-testid="sale-item-total">
                        {fmt.money(lineTotal(i.unitPriceGross, i.quantity))}
                      </Table.Td>
                    </Table.Tr>
                  ))}
                </Table.Tbody>
              </Table>
            </Table.ScrollContainer>
            <Title order={4}>Aplikované platby</Title>
            <Table.ScrollContainer minWidth={500} type="native">
              <Table striped className={tables.keepBadges} data-testid="sale-payments">
                <Table.Tbody>
                  {sale.payments.map((p) => (
                    <PaymentRow key={p.id} sale={sale} payment={p} onShowQr={(q) => setQr({ amount: q.amount, vs: q.vs })} />
                  ))}
                </Table.Tbody>
              </Table>
            </Table.ScrollContainer>
            {sale.issuedVouchers.length > 0 && (
              <>
                <Title order={4}>Vydané poukazy</Title>
                <Table striped className={tables.keepBadges} data-testid="sale-vouchers">
                  <Table.Thead>
                    <Table.Tr>
                      <Table.Th>Kód poukazu</Table.Th>
                      <Table.Th ta="right">Hodnota</Table.Th>
                      <Table.Th ta="right">Zůstatek</Table.Th>
                      <Table.Th>Stav</Table.Th>
                    </Table.Tr>
                  </Table.Thead>
                  <Table.Tbody>
                    {sale.issuedVouchers.map((v) => (
                      <Table.Tr key={v.id}>
                        <Table.Td>
                          <Text ff="monospace" size="lg" style={{ letterSpacing: "0.15em" }}>
                            {v.code}
                          </Text>
                        </Table.Td>
                        <Table.Td ta="right">{fmt.money(v.initialValue)}</Table.Td>
                        <Table.Td ta="right">{fmt.money(v.remainingValue)}</Table.Td>
                        <Table.Td>
                          <StateBadge table={VOUCHER_STATE} state={v.status} />
                        </Table.Td>
                      </Table.Tr>
                    ))}
                  </Table.Tbody>
                </Table>
              </>
            )}
          </Stack>
        </Card>
      </Grid.Col>
      <Grid.Col span={{ base: 12, md: 4 }}>
        <Stack>
          <Card withBorder data-testid="sale-recap">
            <Stack gap="xs">
              <Title order={4}>Rekapitulace</Title>
              <Recap label="Číslo dokladu:">
                <Text fw={700}>#{sale.sequenceNumber}</Text>
              </Recap>
              <Recap label="Typ dokladu:">
                <TransactionTypeBadge type={sale.transactionType} />
              </Recap>
              <Recap label="Datum:">
                <Text size="sm">{fmt.dateTimeShort(sale.timestamp)}</Text>
              </Recap>
              <Recap label="Pokladní:" text>
                <Anchor component={Link} to={`/users/${sale.cashier.id}`} size="sm">
                  {sale.cashier.name}
                </Anchor>
              </Recap>
              {sale.customer && (
                <Recap label="Zákazník:" text>
                  <Anchor component={Link} to={`/customers/${sale.customer.id}`} size="sm">
                    {sale.customer.name}
                  </Anchor>
                </Recap>
              )}
              <Recap label="Uzávěrka:">
                {user?.role === "MANAGER" ? (
                  <Anchor component={Link} to={`/closures/${sale.closure.id}`} size="sm">
                    {sale.closure.name}
                  </Anchor>
                ) : (
                  <Text size="sm">#{sale.closure.name}</Text>
                )}
              </Recap>
              <Recap label="Počet položek:">
                <Text size="sm" data-testid="sale-item-count">
                  {fmt.decimal(itemCount(sale.items))}
                </Text>
              </Recap>
              {sale.parentSale && (
                <Recap label="Původní doklad:">
                  <Anchor component={Link} to={`/sales/${sale.parentSale.id}`} size="sm">
                    #{sale.parentSale.name}
                  </Anchor>
                </Recap>
              )}
              <Divider />
              <Recap label="Celkem zaplaceno:">
                <Text size="xl" fw={700} data-testid="sale-total">
                  {fmt.money(sale.totalAmount)}
                </Text>
              </Recap>
              <Button
                variant="default"
                leftSection={<IconPrinter size={16} />}
                loading={printing}
                onClick={() => void copyPrint()}
                data-testid="sale-copy-print"
              >
                Tisk kopie účtenky
              </Button>
              {offersRefund(sale, user) && (
                <>
                  <Button
                    color="orange"
                    leftSection={<IconArrowBackUp size={16} />}
                    disabled={!shiftOpen}
                    loading={starting}
                    onClick={() => void startRefund()}
                    data-testid="sale-refund"
                  >
                    Vrátit zboží (Vratka)
                  </Button>
                  {!shiftOpen && (
                    <Text size="sm" c="red" data-testid="sale-refund-no-shift">
                      Nelze provést akci: Není otevřena žádná uzávěrka.
                    </Text>
                  )}
                </>
              )}
              {refundNotOursText(sale, user) !== null && (
                <Text size="sm" c="dimmed" data-testid="sale-refund-not-ours">
                  {refundNotOursText(sale, user)}
                </Text>
              )}
              <Refusal error={refusal?.error ?? null} title={refusal?.title ?? ""} testId="sale-refusal" />
            </Stack>
          </Card>
          {sale.childSales.length > 0 && (
            <Card withBorder data-testid="sale-linked">
              <Stack gap="xs">
                <Title order={4}>Navázané doklady</Title>
                {sale.childSales.map((c) => (
                  <Group key={c.id} justify="space-between">
                    <Anchor component={Link} to={`/sales/${c.id}`} size="sm">
                      #{c.sequenceNumber}
                    </Anchor>
                    <TransactionTypeBadge type={c.transactionType} />
                  </Group>
                ))}
              </Stack>
            </Card>
          )}
        </Stack>
      </Grid.Col>
      <QrPaymentModal payment={qr} onClose={() => setQr(null)} />
      <Modal opened={cartBusy} onClose={() => setCartBusy(false)} title="Nelze zahájit reklamaci" centered>
        <Stack data-testid="refund-cart-busy">
          <Text>Máte rozpracovanou účtenku. Před zahájením reklamace musíte aktuální košík vyprázdnit nebo prodej dokončit.</Text>
          <Group justify="flex-end">
            <Button variant="default" onClick={() => setCartBusy(false)}>
              Zavřít
            </Button>
            <Button
              onClick={() => {
                setCartBusy(false);
                void navigate({ to: "/register" });
              }}
            >
              Přejít do pokladny
            </Button>
          </Group>
        </Stack>
      </Modal>
    </Grid>
  );
}

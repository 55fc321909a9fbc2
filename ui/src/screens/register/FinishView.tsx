// The last view of every register mode: the receipt the open cart will produce, and the button
// that checks it out and prints it.
import { Box, Button, Center, Group, Loader, ScrollArea, Stack } from "@mantine/core";
import { IconArrowLeft, IconPrinter } from "@tabler/icons-react";
import { useQueries, useQueryClient } from "@tanstack/react-query";
import { useNavigate } from "@tanstack/react-router";
import { useMemo, useState } from "react";
import type { Cart } from "../../commands/cart";
import { bankSettingsQuery, companySettingsQuery, printerSettingsQuery } from "../../commands/settings";
import { useFormatter } from "../../shell/LocaleProvider";
import { PageCard } from "../../shell/PageCard";
import { REGISTER_HEIGHT } from "./registerLayout";
import { useAuthStore } from "../../stores/auth";
import { completeSale } from "./completeSale";
import { OverpaidLine, useOverpaidText } from "./Overpayment";
import { Refusal } from "./Refusal";
import { buildReceiptPreview } from "./receiptPreview";

export function FinishView({ cart, goToCart }: { cart: Cart; goToCart: () => void }) {
  const fmt = useFormatter();
  const queryClient = useQueryClient();
  const navigate = useNavigate();
  const user = useAuthStore((s) => s.user);
  const [closing, setClosing] = useState(false);
  const [refusal, setRefusal] = useState<string | null>(null);
  const [bank, company, printer] = useQueries({
    queries: [bankSettingsQuery, companySettingsQuery, printerSettingsQuery],
  });
  const refund = cart.transactionType === "REFUND";
  const overpaid = useOverpaidText(cart);
  const preview = useMemo(() => {
    if (!bank.data || !company.data || !printer.data) return null;
    return buildReceiptPreview(
      cart,
      { bank: bank.data, company: company.data, printer: printer.data },
      user?.name ?? "Neznámý",
      fmt.money,
    );
  }, [cart, bank.data, company.data, printer.data, user, fmt]);

  if (bank.isPending || company.isPending || printer.isPending) {
    return (
      <PageCard maw={560} mx="auto" h={REGISTER_HEIGHT}>
        <Center style={{ flex: 1 }}>
          <Loader size="xl" />
        </Center>
      </PageCard>
    );
  }

  const close = async () => {
    setClosing(true);
    setRefusal(null);
    try {
      const refused = await completeSale({
        hasUser: user !== null,
        queryClient,
        goToRegister: () => navigate({ to: "/register" }),
      });
      setRefusal(refused);
    } finally {
      setClosing(false);
    }
  };

  return (
    <PageCard maw={560} mx="auto" h={REGISTER_HEIGHT} data-testid="finish-view">
      <Stack style={{ flex: 1, minHeight: 0 }}>
        <ScrollArea style={{ flex: 1 }} type="auto">
          <Box
            p="md"
            bg="white"
            c="black"
            style={{
              border: "1px solid var(--mantine-color-gray-4)",
              boxShadow: "var(--mantine-shadow-md)",
              fontFamily: "monospace",
              fontSize: "1rem",
              lineHeight: 1.5,
              whiteSpace: "pre-wrap",
            }}
            // Taken by Tab, so a long preview can be read with the arrow keys.
            tabIndex={0}
            role="region"
            aria-label="Náhled účtenky"
            data-testid="receipt-preview"
          >
            {preview ?? ""}
          </Box>
        </ScrollArea>
        {/* Below the sheet, so a cart paid twice says so beside the button whatever the preview's length. */}
        {overpaid !== null && <OverpaidLine amount={overpaid} refund={refund} testId="finish-overpaid" />}
        {/* "Zpět" takes what its word needs and the closing button the rest, so its label stays whole. */}
        <Group wrap="nowrap">
          <Button
            variant="default"
            leftSection={<IconArrowLeft size={16} />}
            disabled={closing}
            onClick={goToCart}
            data-testid="finish-back-btn"
          >
            Zpět
          </Button>
          <Button
            style={{ flex: 1 }}
            color={refund ? "orange" : "red"}
            leftSection={<IconPrinter size={16} />}
            loading={closing}
            onClick={() => void close()}
            // The cart is paid: Enter closes it, with no reach for the mouse.
            autoFocus
            data-testid="finish-confirm-btn"
          >
            {refund ? "Dokončit vratku a vytisknout" : "Uzavřít a vytisknout"}
          </Button>
        </Group>
        <Refusal text={refusal} />
      </Stack>
    </PageCard>
  );
}

// The parked carts, and the cashier's own cart parked or discarded (or its payments edited first)
// before one of them is taken over.
import { Button, Center, Group, Loader, Modal, Stack, Table, Text } from "@mantine/core";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { memo, useEffect, useState } from "react";
import { cancelRefundMode, clearCart, getParkedCarts, parkActiveCart, takeOverCart } from "../../commands/cart";
import { moneyFromMinorUnits } from "../../commands/currency";
import type { CartId } from "../../commands/ids";
import { errorMessage, logError } from "../../commands/logger";
import { useFormatter } from "../../shell/LocaleProvider";
import { useAuthStore } from "../../stores/auth";
import { BACK_TO_SEARCH } from "./scannerFocus";
import { CART_KEY, PARKED_CARTS_KEY, useRegisterAction, type RefusalSlot } from "./useCart";

// No owner: a cart left by a release from before carts had owners, parked at start so it can be taken over.
type ParkedCart = { id: CartId; owner: { id: string; name: string } | null; createdAt: string; itemsCount: number; totalPrice: number };

export const ParkedCartsModal = memo(function ParkedCartsModal({
  opened,
  onClose,
  refund,
  holdsWork,
  hasPayments,
  onEditPayments,
  refusal,
}: {
  opened: boolean;
  onClose: () => void;
  refund: boolean;
  holdsWork: boolean;
  hasPayments: boolean;
  onEditPayments: () => void;
  refusal?: RefusalSlot;
}) {
  const fmt = useFormatter();
  const queryClient = useQueryClient();
  const userId = useAuthStore((s) => s.user?.id);
  const [paymentsWarning, setPaymentsWarning] = useState(false);
  const [confirming, setConfirming] = useState(false);
  const parked = useQuery({
    queryKey: PARKED_CARTS_KEY,
    queryFn: () => getParkedCarts() as Promise<ParkedCart[]>,
    enabled: opened,
  });
  // The cart first, then the list: a failed refresh is only worth a line in the log.
  const refresh = async () => {
    try {
      await queryClient.invalidateQueries({ queryKey: CART_KEY });
      await queryClient.invalidateQueries({ queryKey: PARKED_CARTS_KEY });
    } catch (err) {
      logError(`Chyba při obnovení košíku: ${errorMessage(err)}`);
    }
  };
  const park = useRegisterAction({
    run: () => parkActiveCart(),
    failureLog: "Chyba při parkování košíku: ",
    refusal,
    onError: () => onClose(),
  });
  const takeOver = useRegisterAction({
    run: (id: CartId) => takeOverCart(id),
    failureLog: "Chyba při převzetí košíku: ",
    refusal,
    onError: () => onClose(),
  });
  const cancel = useRegisterAction({
    run: () => (refund ? cancelRefundMode() : clearCart()),
    failureLog: refund ? "Chyba při rušení vratky: " : "Chyba při mazání košíku: ",
    customer: true,
    refusal,
  });
  const resetPark = park.reset;
  const resetTakeOver = takeOver.reset;
  useEffect(() => {
    if (!opened) return;
    resetPark();
    resetTakeOver();
  }, [opened, resetPark, resetTakeOver]);
  const rows = parked.data ?? [];

  return (
    <>
      <Modal
        opened={opened}
        onClose={onClose}
        title="Zaparkované účtenky"
        size="xl"
        {...BACK_TO_SEARCH}
      >
        <Stack data-testid="parked-carts-modal">
          <Group grow>
            <Button
              disabled={!holdsWork}
              onClick={() => {
                onClose();
                park.mutate(undefined, { onSuccess: () => void refresh() });
              }}
              data-testid="park-cart-btn"
            >
              Zaparkovat a vytvořit novou účtenku
            </Button>
            <Button
              color="red"
              disabled={!holdsWork || cancel.isPending}
              onClick={() => (hasPayments ? setPaymentsWarning(true) : setConfirming(true))}
              data-testid="cancel-cart-btn"
            >
              {refund ? "Zrušit vratku" : "Zrušit aktuální účtenku"}
            </Button>
          </Group>
          {parked.isPending ? (
            <Center py="md">
              <Loader />
            </Center>
          ) : rows.length === 0 ? (
            <Text c="dimmed" ta="center" py="md">
              Žádné zaparkované účtenky
            </Text>
          ) : (
            <Table striped data-testid="parked-carts-table">
              <Table.Thead>
                <Table.Tr>
                  <Table.Th>Čas zaparkování</Table.Th>
                  <Table.Th>Pokladní</Table.Th>
                  <Table.Th>Položek</Table.Th>
                  <Table.Th>Celkem</Table.Th>
                  <Table.Th />
                </Table.Tr>
              </Table.Thead>
              <Table.Tbody>
                {rows.map((row) => (
                  <Table.Tr key={row.id} data-testid="parked-cart-row">
                    <Table.Td>{fmt.dateTimeShort(row.createdAt)}</Table.Td>
                    <Table.Td>{row.owner?.name ?? "bez vlastníka"}</Table.Td>
                    <Table.Td>{row.itemsCount}</Table.Td>
                    <Table.Td>{fmt.money(moneyFromMinorUnits(row.totalPrice))}</Table.Td>
                    <Table.Td ta="right">
                      <Button
                        size="xs"
                        onClick={() => {
                          onClose();
                          takeOver.mutate(row.id, { onSuccess: () => void refresh() });
                        }}
                        data-testid="take-over-cart-btn"
                      >
                        {row.owner?.id === userId ? "Otevřít" : "Převzít"}
                      </Button>
                    </Table.Td>
                  </Table.Tr>
                ))}
              </Table.Tbody>
            </Table>
          )}
        </Stack>
      </Modal>

      <Modal
        opened={paymentsWarning}
        onClose={() => setPaymentsWarning(false)}
        title="Účtenka obsahuje platby"
        centered
        {...BACK_TO_SEARCH}
      >
        <Stack data-testid="cart-has-payments-modal">
          <Text>
            {refund
              ? "Před zrušením vratky musíte nejprve odebrat existující platby a získat zpět vydané peníze od zákazníka."
              : "Před zrušením účtenky musíte nejprve odebrat existující platby a vrátit peníze zákazníkovi."}
          </Text>
          <Group justify="flex-end">
            <Button variant="default" onClick={() => setPaymentsWarning(false)}>
              Zavřít
            </Button>
            <Button
              onClick={() => {
                setPaymentsWarning(false);
                onClose();
                onEditPayments();
              }}
              data-testid="edit-payments-btn"
            >
              {refund ? "Vrátit peníze" : "Upravit platby"}
            </Button>
          </Group>
        </Stack>
      </Modal>

      <Modal
        opened={confirming}
        onClose={() => setConfirming(false)}
        title={refund ? "Zrušit vratku?" : "Zrušit účtenku?"}
        centered
        {...BACK_TO_SEARCH}
      >
        <Stack data-testid="cancel-cart-confirm-modal">
          <Text>
            {refund
              ? "Opravdu si přejete zrušit tuto vratku? Všechny rozpracované položky budou nenávratně smazány."
              : "Opravdu si přejete zrušit tuto účtenku? Všechny položky v košíku budou nenávratně smazány."}
          </Text>
          <Group justify="flex-end">
            <Button variant="default" onClick={() => setConfirming(false)}>
              Zpět
            </Button>
            <Button
              color="red"
              loading={cancel.isPending}
              onClick={() => {
                cancel.mutate();
                setConfirming(false);
                onClose();
              }}
              data-testid="cancel-cart-confirm-btn"
            >
              Ano, zrušit
            </Button>
          </Group>
        </Stack>
      </Modal>
    </>
  );
});

// One issued voucher with the sales that used it and its history; the manager extends its
// validity or expires it by hand.
import { Anchor, Badge, Button, Card, Divider, Grid, Group, Modal, Stack, Table, Text, Title } from "@mantine/core";
import { DatePickerInput } from "@mantine/dates";
import { IconBan, IconCalendar } from "@tabler/icons-react";
import { useMutation } from "@tanstack/react-query";
import { getRouteApi, Link, useRouter } from "@tanstack/react-router";
import { useState, type ReactNode } from "react";
import { TransactionTypeBadge } from "../../components/badges";
import { ProductLink } from "../../components/ProductLink";
import { Refusal } from "../../components/Refusal";
import { expireVoucher, extendVoucher } from "../../commands/vouchers";
import { useFormatter } from "../../shell/LocaleProvider";
import { useAuthStore } from "../../stores/auth";
import { useDynamicBreadcrumb } from "../../stores/breadcrumb";
import {
  extensionExpiry,
  extensionPickerStart,
  localDayText,
  remainingValueColor,
  voucherActions,
  voucherStatusBadge,
} from "./voucherRules";
import tables from "../tables.module.css";

const route = getRouteApi("/catalog/vouchers/$voucherId");

type Voucher = ReturnType<typeof route.useLoaderData>["voucher"];

function Row({ caption, children }: { caption: string; children: ReactNode }) {
  return (
    <Group justify="space-between" wrap="nowrap" gap="xs">
      <Text size="sm" c="dimmed">
        {caption}
      </Text>
      {children}
    </Group>
  );
}

function ExpireDialog({ voucher, onClose, onDone }: { voucher: Voucher; onClose: () => void; onDone: () => Promise<void> }) {
  const loggedIn = useAuthStore((s) => s.user !== null);
  const expire = useMutation({
    mutationFn: () => expireVoucher(voucher.id),
    onSuccess: onDone,
    meta: { failureLog: "" },
  });
  return (
    <Stack data-testid="voucher-expire-dialog">
      <Text>
        Opravdu chcete ručně expirovat tento poukaz? Jeho zůstatek propadne a nebude jej možné nadále použít pro placení.
      </Text>
      <Refusal error={expire.error} title="Poukaz se nepodařilo expirovat" />
      <Group justify="flex-end">
        <Button variant="default" onClick={onClose}>
          Zrušit
        </Button>
        <Button
          color="red"
          loading={expire.isPending}
          onClick={() => loggedIn && expire.mutate()}
          data-testid="voucher-expire-confirm"
        >
          Expirovat
        </Button>
      </Group>
    </Stack>
  );
}

function ExtendDialog({ voucher, onClose, onDone }: { voucher: Voucher; onClose: () => void; onDone: () => Promise<void> }) {
  const loggedIn = useAuthStore((s) => s.user !== null);
  const [day, setDay] = useState<string | null>(extensionPickerStart(voucher.expiresAt));
  const extend = useMutation({
    mutationFn: () => extendVoucher(voucher.id, extensionExpiry(day)),
    onSuccess: onDone,
    meta: { failureLog: "" },
  });
  return (
    <Stack data-testid="voucher-extend-dialog">
      <Text>Vyberte nové datum expirace. Pokud datum nevyberete, poukaz bude platit neomezeně.</Text>
      <DatePickerInput
        label="Nová platnost do"
        placeholder="Vyberte datum..."
        valueFormat="DD.MM.YYYY"
        clearable
        minDate={localDayText(new Date())}
        value={day}
        onChange={(v) => setDay(v)}
        clearButtonProps={{ "aria-label": "Vymazat datum" }}
        data-testid="voucher-extend-date"
      />
      <Refusal error={extend.error} title="Platnost se nepodařilo prodloužit" />
      <Group justify="flex-end">
        <Button variant="default" onClick={onClose}>
          Zrušit
        </Button>
        <Button color="blue" loading={extend.isPending} onClick={() => loggedIn && extend.mutate()} data-testid="voucher-extend-confirm">
          Uložit
        </Button>
      </Group>
    </Stack>
  );
}

export default function VoucherDetailScreen() {
  const { voucher } = route.useLoaderData();
  const router = useRouter();
  const fmt = useFormatter();
  const [dialog, setDialog] = useState<"extend" | "expire" | null>(null);
  useDynamicBreadcrumb("Detail poukazu", "title");
  const badge = voucherStatusBadge(voucher.status);
  const actions = voucherActions(voucher.status);
  const close = () => setDialog(null);
  const done = async () => {
    setDialog(null);
    await router.invalidate();
  };

  return (
    <Grid data-testid="voucher-detail-screen">
      <Grid.Col span={{ base: 12, md: 5 }}>
        <Stack>
          <Card withBorder>
            <Stack gap="sm">
              <Title order={4}>Informace o poukazu</Title>
              <Row caption="Původní produkt:">
                <Anchor component={ProductLink} productId={voucher.product.id} size="sm" fw={500}>
                  {voucher.product.name}
                </Anchor>
              </Row>
              <Row caption="Vytvořeno:">
                <Text size="sm">{fmt.dateTimeShort(voucher.createdAt)}</Text>
              </Row>
              <Row caption="Platnost do:">
                <Text size="sm" data-testid="voucher-expires">
                  {voucher.expiresAt === null ? "Bez omezení" : fmt.dateTimeShort(voucher.expiresAt)}
                </Text>
              </Row>
              <Row caption="Stav:">
                <Badge size="lg" color={badge.color} data-testid="voucher-detail-status">
                  {badge.label}
                </Badge>
              </Row>
              <Divider />
              <Row caption="Původní hodnota:">
                <Text size="sm">{fmt.money(voucher.initialValue)}</Text>
              </Row>
              <Row caption="Aktuální zůstatek:">
                <Text size="lg" fw={700} c={remainingValueColor(voucher.remainingValue)} data-testid="voucher-remaining">
                  {fmt.money(voucher.remainingValue)}
                </Text>
              </Row>
            </Stack>
          </Card>
          {(actions.extend || actions.expire) && (
            <Group>
              {actions.extend && (
                <Button
                  variant="light"
                  color="blue"
                  leftSection={<IconCalendar size={16} />}
                  onClick={() => setDialog("extend")}
                  data-testid="voucher-extend"
                >
                  Prodloužit platnost
                </Button>
              )}
              {actions.expire && (
                <Button
                  variant="light"
                  color="red"
                  leftSection={<IconBan size={16} />}
                  onClick={() => setDialog("expire")}
                  data-testid="voucher-expire"
                >
                  Expirovat poukaz
                </Button>
              )}
            </Group>
          )}
        </Stack>
      </Grid.Col>
      <Grid.Col span={{ base: 12, md: 7 }}>
        <Stack>
          <Card withBorder data-testid="voucher-usages">
            <Stack>
              <Title order={4}>Historie použití</Title>
              {voucher.usages.length === 0 ? (
                <Text c="dimmed">Tento poukaz ještě nebyl použit.</Text>
              ) : (
                <Table.ScrollContainer minWidth={400} type="native">
                  <Table className={tables.keepBadges}>
                    <Table.Thead>
                      <Table.Tr>
                        <Table.Th>Doklad</Table.Th>
                        <Table.Th>Typ</Table.Th>
                        <Table.Th>Datum</Table.Th>
                        <Table.Th>Pokladní</Table.Th>
                        <Table.Th ta="right">Použito</Table.Th>
                      </Table.Tr>
                    </Table.Thead>
                    <Table.Tbody>
                      {voucher.usages.map((u) => (
                        <Table.Tr key={`${u.saleId}-${u.saleTimestamp.getTime()}`} data-testid="voucher-usage-row">
                          <Table.Td>
                            <Anchor component={Link} to={`/sales/${u.saleId}`} data-testid="voucher-usage-sale">
                              #{u.saleSequenceNumber}
                            </Anchor>
                          </Table.Td>
                          <Table.Td>
                            <TransactionTypeBadge type={u.transactionType} />
                          </Table.Td>
                          <Table.Td>{fmt.dateTimeShort(u.saleTimestamp)}</Table.Td>
                          <Table.Td>
                            <Anchor component={Link} to={`/users/${u.cashier.id}`}>
                              {u.cashier.name}
                            </Anchor>
                          </Table.Td>
                          <Table.Td ta="right">{fmt.money(u.usedAmount)}</Table.Td>
                        </Table.Tr>
                      ))}
                    </Table.Tbody>
                  </Table>
                </Table.ScrollContainer>
              )}
            </Stack>
          </Card>
          <Card withBorder data-testid="voucher-events">
            <Stack>
              <Title order={4}>Historie událostí</Title>
              {voucher.events.length === 0 ? (
                <Text c="dimmed">Zatím nebyly zaznamenány žádné události.</Text>
              ) : (
                <Table className={tables.keepBadges}>
                  <Table.Thead>
                    <Table.Tr>
                      <Table.Th>Datum</Table.Th>
                      <Table.Th>Událost</Table.Th>
                      <Table.Th>Provedl</Table.Th>
                      <Table.Th>Detail</Table.Th>
                    </Table.Tr>
                  </Table.Thead>
                  <Table.Tbody>
                    {voucher.events.map((e) => (
                      <Table.Tr key={e.id} data-testid="voucher-event-row">
                        <Table.Td>{fmt.dateTimeShort(e.timestamp)}</Table.Td>
                        <Table.Td>
                          {e.eventType === "EXTENDED" ? (
                            <Badge color="blue" variant="light">
                              Prodlouženo
                            </Badge>
                          ) : (
                            <Badge color="red" variant="light">
                              Expirováno
                            </Badge>
                          )}
                        </Table.Td>
                        <Table.Td>
                          <Anchor component={Link} to={`/users/${e.user.id}`}>
                            {e.user.name}
                          </Anchor>
                        </Table.Td>
                        <Table.Td data-testid="voucher-event-detail">
                          {e.eventType === "EXTENDED"
                            ? `Nová platnost: ${e.newExpiresAt === null ? "Bez omezení" : fmt.dateTimeShort(e.newExpiresAt)}`
                            : ""}
                        </Table.Td>
                      </Table.Tr>
                    ))}
                  </Table.Tbody>
                </Table>
              )}
            </Stack>
          </Card>
        </Stack>
      </Grid.Col>
      <Modal opened={dialog === "expire"} onClose={close} title="Potvrzení expirace" centered>
        <ExpireDialog voucher={voucher} onClose={close} onDone={done} />
      </Modal>
      <Modal opened={dialog === "extend"} onClose={close} title="Prodloužení platnosti" centered>
        <ExtendDialog voucher={voucher} onClose={close} onDone={done} />
      </Modal>
    </Grid>
  );
}

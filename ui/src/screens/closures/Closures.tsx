// The cash shift: open it with the starting cash, record deposits and withdrawals, read and print
// the running X report, and close it with the counted cash.
import { Badge, Button, Card, Center, Container, Divider, Group, Loader, Modal, Stack, Text, TextInput, Title } from "@mantine/core";
import { IconHistory, IconLockOpen, IconMinus, IconPlus, IconReceipt } from "@tabler/icons-react";
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { Link, useNavigate, useRouter } from "@tanstack/react-router";
import { useState, type FormEvent } from "react";
import { NumberField } from "../../components/NumberField";
import { Refusal } from "../../components/Refusal";
import { CashMovementList, useClosureMovements } from "./CashMovementList";
import { XReportDialog } from "./XReportDialog";
import { activeClosureQuery, closeClosure, openClosure, type Closure } from "../../commands/closures";
import { addCashMovement } from "../../commands/cashMovements";
import { fiscalPeriodsQuery } from "../../commands/fiscalPeriods";
import { useFormatter } from "../../shell/LocaleProvider";
import { useAuthStore } from "../../stores/auth";
import { periodForNewShift, periodNotice, readMovement, readShiftAmount, type MovementErrors } from "./closureRules";
import { RegisterNumberingNotice } from "../settings/NumberingNotice";

function useReloadShift() {
  const queryClient = useQueryClient();
  const router = useRouter();
  return async () => {
    await queryClient.invalidateQueries({ queryKey: ["closure"] });
    await router.invalidate();
  };
}

/**
 * `afterClose`: the form took the place of a shift closed here by Enter, whose second press (a
 * double press, a key held) would otherwise land in this form's field: an Enter counts only once
 * the person has typed or moved in the form.
 */
function OpenShiftForm({ afterClose = false }: { afterClose?: boolean }) {
  const user = useAuthStore((s) => s.user);
  const authLoading = useAuthStore((s) => s.isLoading);
  const periods = useQuery(fiscalPeriodsQuery);
  const period = periodForNewShift(periods.data ?? [], new Date());
  const notice = periodNotice(period, new Date());
  const navigate = useNavigate();
  const reload = useReloadShift();
  const [text, setText] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [enterCounts, setEnterCounts] = useState(!afterClose);
  const open = useMutation({
    mutationFn: openClosure,
    // The amount stays in the field until the shift has opened, so a refusal can be answered.
    onSuccess: async () => {
      setText("");
      await reload();
      await navigate({ to: "/register" });
    },
    meta: { failureLog: "Unexpected error opening closure: " },
  });

  const submit = (e: FormEvent) => {
    e.preventDefault();
    // A second press while the shift opens would ask for a second one.
    if (open.isPending) return;
    const amount = readShiftAmount(text);
    setError(amount.error);
    // The period of the moment the shift opens, which may be past midnight since the form showed.
    const chosen = periodForNewShift(periods.data ?? [], new Date());
    if (amount.money === null || !user || !chosen) return;
    open.mutate({ startingCash: amount.money, openedBy: user.id, fiscalPeriodId: chosen.id });
  };

  return (
    <Card withBorder padding="lg" data-testid="closure-open-card">
      <form
        onSubmit={submit}
        noValidate
        onKeyDown={(e) => {
          if (e.key !== "Enter") setEnterCounts(true);
          else if (!enterCounts) e.preventDefault();
        }}
        onPointerDown={() => setEnterCounts(true)}
      >
        <Stack>
          <Group gap="sm">
            <IconLockOpen size={28} />
            <Title order={3}>Otevřít novou uzávěrku</Title>
          </Group>
          <Text c="dimmed">Pro zahájení prodeje je nutné otevřít novou uzávěrku a zadat počáteční stav hotovosti v pokladně.</Text>
          <NumberField
            size="lg"
            label="Počáteční vklad hotovosti (Kč)"
            withAsterisk
            data-autofocus
            autoFocus
            value={text}
            error={error}
            onChange={(e) => {
              setText(e.currentTarget.value);
              setEnterCounts(true);
            }}
            data-testid="closure-starting-cash"
          />
          {period && (
            <Group justify="space-between">
              <Text c="dimmed">Účetní období:</Text>
              <Text fw={500} c={notice ? "orange.8" : undefined} data-testid="closure-period">
                {period.name} ({period.code})
              </Text>
            </Group>
          )}
          {notice && (
            <Text c="orange.8" fw={500} size="sm" data-testid="closure-period-notice">
              {notice}
            </Text>
          )}
          <Button
            type="submit"
            size="lg"
            color="green"
            disabled={!period}
            loading={open.isPending || authLoading}
            data-testid="closure-open-submit"
          >
            Otevřít uzávěrku
          </Button>
          <Refusal error={open.error} title="Uzávěrku se nepodařilo otevřít" />
          {!period && (
            <Text c="red" size="sm" data-testid="closure-no-period">
              Nelze otevřít uzávěrku: Chybí aktivní účetní období.
            </Text>
          )}
        </Stack>
      </form>
    </Card>
  );
}

function MovementDialog({
  type,
  closure,
  onClose,
  onDone,
}: {
  type: "IN" | "OUT";
  closure: Closure;
  onClose: () => void;
  onDone: () => void;
}) {
  const user = useAuthStore((s) => s.user);
  const [values, setValues] = useState({ amount: "", note: "" });
  const [errors, setErrors] = useState<MovementErrors>({});
  const add = useMutation({
    mutationFn: addCashMovement,
    onSuccess: () => {
      setValues({ amount: "", note: "" });
      onDone();
    },
    meta: { failureLog: "Unexpected error during cash movement: " },
  });
  const submit = (e: FormEvent) => {
    e.preventDefault();
    const read = readMovement(values);
    setErrors(read.ok ? {} : read.errors);
    if (!read.ok || !user) return;
    add.mutate({ type, amount: read.amount, note: read.note, cashierId: user.id, closureId: closure.id });
  };
  const deposit = type === "IN";
  return (
    <form onSubmit={submit} noValidate data-testid="cash-movement-form">
      <Stack>
        <NumberField
          label="Částka (Kč)"
          withAsterisk
          data-autofocus
          value={values.amount}
          error={errors.amount}
          onChange={(e) => {
            const amount = e.currentTarget.value;
            setValues((v) => ({ ...v, amount }));
          }}
          data-testid="cash-movement-amount"
        />
        <TextInput
          label="Důvod / Poznámka"
          placeholder={deposit ? "např. Dotace mincí" : "např. Nákup mléka"}
          value={values.note}
          error={errors.note}
          onChange={(e) => {
            const note = e.currentTarget.value;
            setValues((v) => ({ ...v, note }));
          }}
          data-testid="cash-movement-note"
        />
        <Refusal error={add.error} title={deposit ? "Vklad se nepodařilo uložit" : "Výběr se nepodařilo uložit"} />
        <Group justify="flex-end">
          <Button variant="default" onClick={onClose}>
            Zrušit
          </Button>
          <Button type="submit" color={deposit ? "green" : "red"} loading={add.isPending} data-testid="cash-movement-submit">
            {deposit ? "Vložit hotovost" : "Vybrat hotovost"}
          </Button>
        </Group>
      </Stack>
    </form>
  );
}

function ActiveShift({ closure, onClosed }: { closure: Closure; onClosed: () => void }) {
  const fmt = useFormatter();
  const user = useAuthStore((s) => s.user);
  const authLoading = useAuthStore((s) => s.isLoading);
  const reload = useReloadShift();
  const movements = useClosureMovements(closure.id);
  const [text, setText] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [movement, setMovement] = useState<"IN" | "OUT" | null>(null);
  const [xOpen, setXOpen] = useState(false);
  const close = useMutation({
    mutationFn: closeClosure,
    onSuccess: async () => {
      setText("");
      onClosed();
      await reload();
    },
    meta: { failureLog: "Unexpected error closing closure: " },
  });

  const submit = (e: FormEvent) => {
    e.preventDefault();
    // A second press while the shift closes is no second close.
    if (close.isPending) return;
    const amount = readShiftAmount(text);
    setError(amount.error);
    if (amount.money === null || !user) return;
    close.mutate({ closureId: closure.id, actualCash: amount.money, closedBy: user.id });
  };

  return (
    <Card withBorder padding="lg" data-testid="closure-active-card">
      <Stack>
        <Group justify="space-between">
          <Group gap="sm">
            <IconReceipt size={28} color="gray" />
            <Title order={3} data-testid="closure-active-title">
              Aktivní uzávěrka #{closure.sequenceNumber}
            </Title>
          </Group>
          <Group gap="sm">
            <Button variant="default" size="xs" onClick={() => setXOpen(true)} data-testid="closure-x-report">
              X-report
            </Button>
            <Badge color="green" size="lg">
              Otevřeno
            </Badge>
          </Group>
        </Group>
        <Group justify="space-between">
          <Text c="dimmed">Datum otevření:</Text>
          <Text>{fmt.dateTimeShort(closure.openedAt)}</Text>
        </Group>
        <Group justify="space-between">
          <Text c="dimmed">Počáteční stav hotovosti:</Text>
          <Text fw={500} data-testid="closure-starting-cash-value">
            {fmt.money(closure.startingCash)}
          </Text>
        </Group>
        <form onSubmit={submit} noValidate>
          <Stack>
            <NumberField
              size="lg"
              label="Skutečný stav hotovosti při uzávěrce (Kč)"
              description="Spočítejte fyzickou hotovost v pokladně a zadejte ji sem."
              withAsterisk
              value={text}
              error={error}
              onChange={(e) => setText(e.currentTarget.value)}
              data-testid="closure-actual-cash"
            />
            <Button type="submit" size="lg" color="red" loading={close.isPending || authLoading} data-testid="closure-close-submit">
              Uzavřít směnu
            </Button>
            <Refusal error={close.error} title="Směnu se nepodařilo uzavřít" />
          </Stack>
        </form>
        <Divider />
        <Group justify="space-between">
          <Title order={4}>Pokladní pohyby</Title>
          <Group gap="sm">
            <Button color="red" leftSection={<IconMinus size={16} />} onClick={() => setMovement("OUT")} data-testid="cash-out">
              Výběr
            </Button>
            <Button color="green" leftSection={<IconPlus size={16} />} onClick={() => setMovement("IN")} data-testid="cash-in">
              Vklad
            </Button>
          </Group>
        </Group>
        {movements.isLoading ? (
          <Center py="md">
            <Loader />
          </Center>
        ) : (
          <CashMovementList rows={movements.data ?? []} />
        )}
      </Stack>
      <Modal
        opened={movement !== null}
        onClose={() => setMovement(null)}
        title={movement === "IN" ? "Vložit hotovost do pokladny" : "Vybrat hotovost z pokladny"}
        centered
      >
        {movement !== null && (
          <MovementDialog
            key={movement}
            type={movement}
            closure={closure}
            onClose={() => setMovement(null)}
            onDone={() => {
              setMovement(null);
              void movements.refetch();
            }}
          />
        )}
      </Modal>
      <Modal opened={xOpen} onClose={() => setXOpen(false)} title="Průběžná uzávěrka (X-report)" centered>
        {xOpen && <XReportDialog closureId={closure.id} />}
      </Modal>
    </Card>
  );
}

export default function ClosuresScreen() {
  const user = useAuthStore((s) => s.user);
  const active = useQuery(activeClosureQuery);
  const [closedHere, setClosedHere] = useState(false);
  return (
    <Container size="sm" data-testid="closures-screen">
      <Stack>
        {user?.role === "MANAGER" && (
          <Group justify="flex-end">
            <Button
              variant="light"
              leftSection={<IconHistory size={16} />}
              component={Link}
              to="/closure-history"
              data-testid="closure-history-link"
            >
              Historie
            </Button>
          </Group>
        )}
        {/* A shift is neither opened nor closed while the numbers wait for a manager's check. */}
        <RegisterNumberingNotice />
        {active.data ? (
          <ActiveShift key={active.data.id} closure={active.data} onClosed={() => setClosedHere(true)} />
        ) : (
          <OpenShiftForm afterClose={closedHere} />
        )}
      </Stack>
    </Container>
  );
}

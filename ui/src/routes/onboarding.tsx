import {
  ActionIcon,
  Button,
  Card,
  Container,
  Group,
  PasswordInput,
  SimpleGrid,
  Stack,
  Stepper,
  Switch,
  Table,
  Text,
  TextInput,
  ThemeIcon,
  Title,
} from "@mantine/core";
import { schemaResolver, useForm } from "@mantine/form";
import { IconCheck, IconTrash } from "@tabler/icons-react";
import { useNavigate } from "@tanstack/react-router";
import { useState } from "react";
import { addFiscalPeriod } from "../commands/fiscalPeriods";
import { NumberField } from "../components/NumberField";
import { errorMessage, logError } from "../commands/logger";
import { updateCompanySettings, updateSequenceSettings } from "../commands/settings";
import { addTax } from "../commands/taxes";
import { addUser } from "../commands/users";
import { useFormatter } from "../shell/LocaleProvider";
import { useSetupStatusStore } from "../stores/setupStatus";
import {
  finishOnboarding,
  initialOnboardingValues,
  nonPayerRates,
  onboardingSchema,
  ratesFor,
  STEP_COUNT,
  STEP_FIELDS,
  TAX_STEP,
  withAddedRate,
  type OnboardingValues,
  type TaxRateDraft,
} from "./onboardingModel";

// The height of a field's label line, which the label-less "Přidat" button stands below.
const LABEL_LINE = "calc(var(--mantine-font-size-sm) * var(--mantine-line-height))";

export default function OnboardingScreen() {
  const navigate = useNavigate();
  const fmt = useFormatter();
  const checkSetupStatus = useSetupStatusStore((s) => s.checkSetupStatus);
  const [active, setActive] = useState(0);
  const [saving, setSaving] = useState(false);
  const [rates, setRates] = useState<TaxRateDraft[]>(nonPayerRates);
  const [newTaxName, setNewTaxName] = useState("");
  const [newTaxRate, setNewTaxRate] = useState("21");
  const [newTaxRateError, setNewTaxRateError] = useState<string | null>(null);
  const form = useForm<OnboardingValues>({
    mode: "controlled",
    initialValues: initialOnboardingValues,
    validate: schemaResolver(onboardingSchema, { sync: true }),
  });

  const next = () => {
    if (active >= STEP_COUNT) return;
    const { errors } = form.validate();
    const own = STEP_FIELDS[active] ?? [];
    // Only the fields of this step speak now; the later steps' fields show their errors
    // once the operator gets there and tries to move on.
    const stepErrors = Object.fromEntries(Object.entries(errors).filter(([k]) => own.includes(k as keyof OnboardingValues)));
    form.setErrors(stepErrors);
    if (Object.keys(stepErrors).length > 0) return;
    if (active === TAX_STEP && rates.length === 0) return;
    setActive((a) => a + 1);
  };
  const back = () => setActive((a) => Math.max(0, a - 1));

  const finish = async () => {
    setSaving(true);
    try {
      await finishOnboarding(form.getValues(), rates, {
        updateCompanySettings,
        updateSequenceSettings,
        addTax,
        addUser,
        addFiscalPeriod,
        checkSetupStatus,
      });
      setSaving(false);
      await navigate({ to: "/login" });
    } catch (err) {
      logError(`Onboarding failed: ${errorMessage(err)}`);
      setSaving(false);
    }
  };

  const addRate = () => {
    const added = withAddedRate(rates, newTaxName, newTaxRate);
    setNewTaxRateError(added.error);
    if (added.rates === rates) return;
    setRates(added.rates);
    setNewTaxName("");
    setNewTaxRate("21");
  };

  const input = (field: keyof OnboardingValues) => ({ ...form.getInputProps(field), "data-testid": field });

  return (
    <Container size="md" py="xl">
      <Card withBorder shadow="sm" padding="xl" radius="md">
        <Title order={2} ta="center" mb="lg">
          Prvotní nastavení pokladny
        </Title>
        <Stepper active={active} allowNextStepsSelect={false}>
          <Stepper.Step label="Vítejte" description="Úvod">
            <Stack py="md">
              <Title order={3}>Vítejte ve Talmeno POS</Title>
              <Text c="dimmed">
                Tento průvodce vás provede nezbytným nastavením aplikace. Během několika minut vytvoříme hlavní
                manažerský účet, sazby daní a nastavení číselníků.
              </Text>
            </Stack>
          </Stepper.Step>
          <Stepper.Step label="Firma" description="Firemní údaje">
            <Stack py="md">
              <TextInput label="Název firmy" placeholder="např. Pekárna U Lípy s.r.o." withAsterisk {...input("companyName")} />
              <SimpleGrid cols={2}>
                <TextInput label="IČO" placeholder="např. 12345678" withAsterisk {...input("ico")} />
                <TextInput label="DIČ (volitelné)" placeholder="např. CZ12345678" {...input("dic")} />
              </SimpleGrid>
              <Switch
                label="Jsme plátci DPH"
                description="Určuje, zda se bude na dokladech tisknout rozpis daně."
                data-testid="isVatPayer"
                checked={form.getValues().isVatPayer}
                onChange={(e) => {
                  const on = e.currentTarget.checked;
                  form.setFieldValue("isVatPayer", on);
                  setRates(ratesFor(on));
                }}
              />
              <TextInput
                label="Adresa provozovny"
                placeholder="např. Lesní 15, 123 45 Město"
                withAsterisk
                {...input("address")}
              />
            </Stack>
          </Stepper.Step>
          <Stepper.Step label="Číselníky" description="Prefixy dokladů">
            <Stack py="md">
              <TextInput
                label="Kód zařízení (Pokladny)"
                description="Např. 01, BAR, TERASA"
                withAsterisk
                {...input("deviceId")}
              />
              <SimpleGrid cols={2}>
                <TextInput label="Prefix prodeje" withAsterisk {...input("salePrefix")} />
                <TextInput label="Prefix vratky" withAsterisk {...input("refundPrefix")} />
                <TextInput label="Prefix uzávěrky" withAsterisk {...input("closurePrefix")} />
                <TextInput label="Prefix vkladu" withAsterisk {...input("cashInPrefix")} />
                <TextInput label="Prefix výběru" withAsterisk {...input("cashOutPrefix")} />
              </SimpleGrid>
            </Stack>
          </Stepper.Step>
          <Stepper.Step label="Sazby DPH" description="Sazby daní">
            <Stack py="md">
              <Text c="dimmed">Zkontrolujte nebo upravte sazby daní, které budete používat při markování produktů.</Text>
              <Table withTableBorder data-testid="taxRateTable">
                <Table.Thead>
                  <Table.Tr>
                    <Table.Th>Název sazby</Table.Th>
                    <Table.Th ta="right">Sazba (%)</Table.Th>
                    <Table.Th w={60} />
                  </Table.Tr>
                </Table.Thead>
                <Table.Tbody>
                  {rates.map((rate, index) => (
                    <Table.Tr key={`${index}-${rate.name}`} data-testid="taxRateRow">
                      <Table.Td>{rate.name}</Table.Td>
                      <Table.Td ta="right">{fmt.decimal(rate.rate)} %</Table.Td>
                      <Table.Td>
                        <ActionIcon
                          color="red"
                          variant="subtle"
                          disabled={rates.length <= 1}
                          onClick={() => setRates(rates.filter((_, i) => i !== index))}
                          aria-label="Smazat"
                        >
                          <IconTrash size={16} />
                        </ActionIcon>
                      </Table.Td>
                    </Table.Tr>
                  ))}
                </Table.Tbody>
              </Table>
              {/* Lined up by their tops, so a message under the rate moves nothing beside it. */}
              <Group align="flex-start" data-testid="taxRateGroup">
                <TextInput
                  label="Přidat sazbu"
                  placeholder="Název (např. Snížená 2)"
                  style={{ flex: 1 }}
                  value={newTaxName}
                  onChange={(e) => setNewTaxName(e.currentTarget.value)}
                  onKeyDown={(e) => {
                    if (e.key !== "Enter" || e.nativeEvent.isComposing) return;
                    e.preventDefault();
                    addRate();
                  }}
                  data-testid="newTaxName"
                />
                <NumberField
                  label="Sazba (%)"
                  placeholder="21"
                  w={120}
                  value={newTaxRate}
                  error={newTaxRateError}
                  onChange={(e) => {
                    setNewTaxRate(e.currentTarget.value);
                    setNewTaxRateError(null);
                  }}
                  data-testid="newTaxRate"
                />
                <Button onClick={addRate} mt={LABEL_LINE} data-testid="addTaxRateBtn">
                  Přidat
                </Button>
              </Group>
            </Stack>
          </Stepper.Step>
          <Stepper.Step label="Manažer" description="Hlavní účet">
            <Stack py="md">
              <TextInput
                label="Jméno a příjmení"
                placeholder="např. Jan Novák"
                withAsterisk
                data-autofocus
                autoFocus
                {...input("managerName")}
              />
              <PasswordInput
                label="Přihlašovací PIN"
                description="Bude sloužit pro přihlášení."
                placeholder="****"
                withAsterisk
                {...input("managerPin")}
              />
            </Stack>
          </Stepper.Step>
          <Stepper.Completed>
            <Stack align="center" py="xl" data-testid="onboarding-done">
              <ThemeIcon color="green" size={64} radius="xl" variant="light">
                <IconCheck size={48} />
              </ThemeIcon>
              <Title order={3}>Vše je připraveno!</Title>
              <Text c="dimmed" ta="center">
                Nastavení je kompletní. Kliknutím na tlačítko níže data bezpečně uložíte do databáze a můžete se
                poprvé přihlásit do systému.
              </Text>
            </Stack>
          </Stepper.Completed>
        </Stepper>
        <Group justify="space-between" mt="xl">
          <Button variant="default" onClick={back} disabled={active === 0 || saving} data-testid="onboarding-back">
            Zpět
          </Button>
          {active === STEP_COUNT ? (
            <Button color="green" onClick={finish} loading={saving} data-testid="onboarding-finish">
              Dokončit a spustit
            </Button>
          ) : (
            <Button onClick={next} data-testid="onboarding-next">
              Další krok
            </Button>
          )}
        </Group>
      </Card>
    </Container>
  );
}


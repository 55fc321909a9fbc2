// The company header of every receipt and the VAT-payer switch.
import { Group, SimpleGrid, Stack, Switch, Textarea, TextInput, Title } from "@mantine/core";
import {
  companySettingsQuery,
  updateCompanySettings,
  type CompanySettings,
} from "../../commands/settings";
import { companyFormValues, companyToSave, validateCompany } from "./settingsForms";
import { Refusal } from "../../components/Refusal";
import { SaveButton, SettingsRecord, SettingsScreen, useSettingsForm } from "./SettingsForm";

export function CompanyForm({ record }: { record: CompanySettings }) {
  const settings = useSettingsForm({
    initialValues: companyFormValues(record),
    validate: validateCompany,
    toSave: companyToSave,
    save: updateCompanySettings,
    queryKey: companySettingsQuery.queryKey,
    failureLog: "Chyba při ukládání firemních údajů: ",
  });
  const { form } = settings;
  return (
    <form onSubmit={settings.onSubmit} data-testid="company-form">
      <Stack>
        <Title order={3}>Firemní údaje (Hlavička účtenky)</Title>
        <TextInput
          label="Název firmy"
          placeholder="např. Kavárna U Lípy s.r.o."
          withAsterisk
          data-testid="company-name"
          {...form.getInputProps("companyName")}
        />
        <SimpleGrid cols={{ base: 1, sm: 2 }}>
          <TextInput label="IČO" placeholder="např. 12345678" withAsterisk data-testid="company-ico" {...form.getInputProps("ico")} />
          <TextInput label="DIČ (volitelné)" placeholder="např. CZ12345678" data-testid="company-dic" {...form.getInputProps("dic")} />
        </SimpleGrid>
        <Switch
          label="Jsme plátci DPH"
          description="Určuje, zda se na účtenkách a uzávěrkách bude tisknout rozpis daně."
          data-testid="company-vat-payer"
          {...form.getInputProps("isVatPayer", { type: "checkbox" })}
        />
        <TextInput
          label="Adresa provozovny"
          placeholder="např. Lesní 15, 123 45 Město"
          withAsterisk
          data-testid="company-address"
          {...form.getInputProps("address")}
        />
        <Textarea
          label="Zápis v obchodním rejstříku"
          placeholder="např. Zapsána v obchodním rejstříku vedeném Městským soudem v Praze, oddíl C, vložka 123456"
          autosize
          minRows={2}
          data-testid="company-registry"
          {...form.getInputProps("registryInfo")}
        />
        <Refusal error={settings.error} title="Nastavení se nepodařilo uložit" />
        <Group justify="flex-end">
          <SaveButton settings={settings} testId="company-save">
            Uložit firemní údaje
          </SaveButton>
        </Group>
      </Stack>
    </form>
  );
}

export default function CompanyScreen() {
  return (
    <SettingsScreen testId="company-screen">
      <SettingsRecord query={companySettingsQuery} loadFailure="Chyba načítání firemních údajů: ">
        {(record) => <CompanyForm record={record} />}
      </SettingsRecord>
    </SettingsScreen>
  );
}

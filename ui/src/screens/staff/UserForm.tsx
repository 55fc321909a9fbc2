// The one form behind "Přidat nového uživatele" and "Upravit uživatele". A valid submit hands the
// values on; the form keeps them until the save has succeeded (the dialog then closes and the
// form, PIN included, is gone), so a refused save can be mended and sent again.
import { Button, Group, PasswordInput, Select, Stack, TextInput } from "@mantine/core";
import { useForm } from "@mantine/form";
import { IconDeviceFloppy } from "@tabler/icons-react";
import { UserRoleSchema } from "../../commands/users";
import { Refusal } from "../../components/Refusal";
import { ROLE_CHOICES, validateUser, type UserFormValues } from "./staffRules";

type Props = {
  mode: "new" | "edit";
  initialValues: UserFormValues;
  busy: boolean;
  onSubmit: (values: UserFormValues) => void;
  /** The last refusal of the save, or null. */
  error?: unknown;
};

export function UserForm({ mode, initialValues, busy, onSubmit, error = null }: Props) {
  const form = useForm<UserFormValues>({ initialValues, validate: (v) => validateUser(v, mode) });
  return (
    <form onSubmit={form.onSubmit((values) => onSubmit(values))} data-testid="user-form">
      <Stack>
        <TextInput
          label="Jméno a příjmení"
          placeholder="např. Jan Novák"
          withAsterisk
          data-autofocus
          data-testid="user-name"
          {...form.getInputProps("name")}
        />
        <Select
          label="Role"
          withAsterisk
          allowDeselect={false}
          data={ROLE_CHOICES}
          data-testid="user-role"
          {...form.getInputProps("role")}
          onChange={(v) => {
            const role = UserRoleSchema.safeParse(v);
            if (role.success) form.setFieldValue("role", role.data);
          }}
        />
        <PasswordInput
          label={mode === "new" ? "Přihlašovací PIN" : "Nový přihlašovací PIN (volitelně)"}
          description={mode === "edit" ? "Ponechte prázdné, pokud nechcete PIN měnit." : undefined}
          placeholder="Minimálně 4 číslice"
          withAsterisk={mode === "new"}
          data-testid="user-pin"
          {...form.getInputProps("pin")}
        />
        <Refusal
          error={error}
          title={mode === "new" ? "Uživatele se nepodařilo vytvořit" : "Změny se nepodařilo uložit"}
          labels={{ name: "Jméno a příjmení" }}
        />
        <Group justify="flex-end">
          <Button
            type="submit"
            color="blue"
            loading={busy}
            leftSection={mode === "edit" ? <IconDeviceFloppy size={16} /> : undefined}
            data-testid="user-submit"
          >
            {mode === "new" ? "Vytvořit uživatele" : "Uložit změny"}
          </Button>
        </Group>
      </Stack>
    </form>
  );
}

// Every staff member changes his own display name and PIN here.
import { Button, Card, Container, PasswordInput, Stack, TextInput, Title } from "@mantine/core";
import { useForm } from "@mantine/form";
import { useMutation, useQueryClient } from "@tanstack/react-query";
import { useRouter } from "@tanstack/react-router";
import { changeUserPin, updateUserProfile, usersQuery, type User } from "../../commands/users";
import { useAuthStore } from "../../stores/auth";
import {
  INITIAL_PIN_VALUES,
  validatePinChange,
  validateProfileName,
  type NameFormValues,
  type PinFormValues,
} from "../staff/staffRules";

function NameCard({ user }: { user: User }) {
  const router = useRouter();
  const queryClient = useQueryClient();
  const form = useForm<NameFormValues>({ initialValues: { name: user.name }, validate: validateProfileName });
  const save = useMutation({
    mutationFn: (values: NameFormValues) => updateUserProfile(user.id, values.name.trim()),
    onSuccess: async (updated) => {
      // The header shows the window's own record of the user; keep it in step with the back end.
      useAuthStore.setState((s) => (s.user && s.user.id === updated.id ? { user: { ...s.user, name: updated.name } } : {}));
      form.setValues({ name: updated.name });
      await queryClient.invalidateQueries({ queryKey: usersQuery.queryKey });
      await router.invalidate();
    },
    meta: { failureLog: "Unexpected error updating profile: " },
  });
  return (
    <Card withBorder>
      <form onSubmit={form.onSubmit((values) => save.mutate(values))} data-testid="profile-name-form">
        <Stack>
          <Title order={4}>Změna jména</Title>
          <TextInput label="Jméno" placeholder="Vaše jméno" data-testid="profile-name" {...form.getInputProps("name")} />
          <Button type="submit" loading={save.isPending} data-testid="profile-name-submit">
            Uložit jméno
          </Button>
        </Stack>
      </form>
    </Card>
  );
}

function PinCard({ user }: { user: User }) {
  const form = useForm<PinFormValues>({ initialValues: INITIAL_PIN_VALUES, validate: validatePinChange });
  const change = useMutation({
    mutationFn: (values: PinFormValues) => changeUserPin(user.id, values.currentPin, values.newPin),
    onSuccess: () => form.setValues(INITIAL_PIN_VALUES),
    meta: { failureLog: "Unexpected error changing PIN: " },
    onError: () => form.setFieldError("currentPin", "Nesprávný aktuální PIN"),
  });
  return (
    <Card withBorder>
      <form onSubmit={form.onSubmit((values) => change.mutate(values))} data-testid="profile-pin-form">
        <Stack>
          <Title order={4}>Změna PIN kódu</Title>
          <PasswordInput label="Aktuální PIN" placeholder="****" data-testid="profile-current-pin" {...form.getInputProps("currentPin")} />
          <PasswordInput label="Nový PIN kód" placeholder="****" data-testid="profile-new-pin" {...form.getInputProps("newPin")} />
          <PasswordInput
            label="Potvrzení nového PIN kódu"
            placeholder="****"
            data-testid="profile-confirm-pin"
            {...form.getInputProps("confirmNewPin")}
          />
          <Button type="submit" loading={change.isPending} data-testid="profile-pin-submit">
            Změnit PIN
          </Button>
        </Stack>
      </form>
    </Card>
  );
}

export default function ProfileScreen() {
  const user = useAuthStore((s) => s.user);
  if (!user) return null;
  return (
    <Container size="xs" data-testid="profile-screen">
      <Stack>
        <Title order={2}>Můj profil</Title>
        <NameCard key={user.id} user={user} />
        <PinCard key={user.id} user={user} />
      </Stack>
    </Container>
  );
}

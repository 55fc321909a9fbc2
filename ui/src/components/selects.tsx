import { Loader, Select, type SelectProps } from "@mantine/core";
import { useQuery } from "@tanstack/react-query";
import { useEffect, useState } from "react";
import { categoriesQuery } from "../commands/categories";
import { CategoryIdSchema, TaxIdSchema, UserIdSchema, type CategoryId, type TaxId, type UserId } from "../commands/ids";
import { errorMessage, logError } from "../commands/logger";
import { taxesQuery } from "../commands/taxes";
import { getUsers, type User } from "../commands/users";
import { useFormatter } from "../shell/LocaleProvider";

type UserSelectProps = Omit<SelectProps, "value" | "onChange" | "data"> & {
  value: UserId | null;
  onChange: (value: UserId | null) => void;
};

// The closed list of names is left out of the page: a hidden list kept mounted is placed against
// its field, and measuring for that lays out the whole screen while it is still opening.
export function UserSelect({ value, onChange, comboboxProps, ...rest }: UserSelectProps) {
  const [users, setUsers] = useState<User[] | null>(null);
  useEffect(() => {
    let live = true;
    getUsers()
      .then((list) => live && setUsers(list))
      .catch((err: unknown) => {
        logError(`Unexpected error loading users for select: ${errorMessage(err)}`);
        if (live) setUsers([]);
      });
    return () => {
      live = false;
    };
  }, []);
  if (users === null)
    return (
      <Select
        {...rest}
        comboboxProps={{ keepMounted: false, ...comboboxProps }}
        data={[]}
        disabled
        placeholder="Načítání..."
        rightSection={<Loader size="xs" />}
      />
    );
  return (
    <Select
      searchable
      clearable
      {...rest}
      comboboxProps={{ keepMounted: false, ...comboboxProps }}
      data={users.map((u) => ({ value: u.id, label: u.name }))}
      value={value}
      onChange={(v) => {
        if (v === null) return onChange(null);
        const id = UserIdSchema.safeParse(v);
        if (id.success) onChange(id.data);
      }}
    />
  );
}

type TaxSelectProps = { value: TaxId | null; onChange: (value: TaxId) => void; label?: string; id?: string };

export function TaxSelect({ value, onChange, label, id }: TaxSelectProps) {
  const { data, isLoading } = useQuery(taxesQuery);
  const fmt = useFormatter();
  return (
    <Select
      id={id}
      searchable
      label={label}
      clearable={false}
      data={(data ?? []).map((t) => ({ value: t.id, label: `${t.name} (${fmt.decimal(t.rate)}%)` }))}
      value={value}
      rightSection={isLoading ? <Loader size="xs" /> : undefined}
      onChange={(v) => {
        const id = TaxIdSchema.safeParse(v);
        if (id.success) onChange(id.data);
      }}
    />
  );
}

type CategorySelectProps = {
  value: CategoryId | null;
  onChange: (value: CategoryId | null) => void;
  label?: string;
  id?: string;
};

export function CategorySelect({ value, onChange, label, id }: CategorySelectProps) {
  const { data } = useQuery(categoriesQuery);
  return (
    <Select
      id={id}
      searchable
      clearable
      label={label}
      data={(data ?? []).map((c) => ({ value: c.id, label: c.name }))}
      value={value}
      onChange={(v) => {
        if (v === null) return onChange(null);
        const id = CategoryIdSchema.safeParse(v);
        if (id.success) onChange(id.data);
      }}
    />
  );
}

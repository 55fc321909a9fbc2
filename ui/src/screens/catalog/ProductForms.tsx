// The goods and voucher-product forms, new or filled with the product being edited.
import { Alert, Box, Button, Group, Input, SimpleGrid, Stack, Switch, Text, TextInput } from "@mantine/core";
import { useForm } from "@mantine/form";
import { IconDeviceFloppy, IconInfoCircle } from "@tabler/icons-react";
import { useMutation, useQueryClient } from "@tanstack/react-query";
import { cloneElement, useId, type ReactElement, type ReactNode } from "react";
import { FormSection } from "../../components/FormSection";
import { Refusal } from "../../components/Refusal";
import { NumberField } from "../../components/NumberField";
import { CategorySelect, TaxSelect } from "../../components/selects";
import { useFormatter } from "../../shell/LocaleProvider";
import {
  addGoods,
  addService,
  addVoucher,
  updateGoods,
  updateService,
  updateVoucher,
  type Product,
} from "../../commands/products";
import {
  goodsToSend,
  initialGoodsValues,
  initialVoucherValues,
  serviceToSend,
  validateGoods,
  validateVoucher,
  voucherToSend,
  type GoodsFormValues,
  type VoucherFormValues,
} from "./catalogRules";

type Goods = Extract<Product, { type: "GOODS" }>;
type Service = Extract<Product, { type: "SERVICE" }>;
type Voucher = Extract<Product, { type: "VOUCHER" }>;

// The shared selects draw no label or error of their own; this frames them like the kit's fields,
// the label naming the select it stands over.
function SelectField({ label, required, error, testId, children }: { label: string; required?: boolean; error?: ReactNode; testId: string; children: ReactElement<{ id?: string }> }) {
  const id = useId();
  return (
    <Box data-testid={testId}>
      <Input.Label required={required} htmlFor={id}>
        {label}
      </Input.Label>
      {cloneElement(children, { id })}
      {error ? <Input.Error mt={4}>{error}</Input.Error> : null}
    </Box>
  );
}

// Products shown anywhere (detail, edit) are read again after a save.
function useProductSaved() {
  const queryClient = useQueryClient();
  return () => queryClient.invalidateQueries({ queryKey: ["product"] });
}

type InputProps = ReturnType<ReturnType<typeof useForm<GoodsFormValues>>["getInputProps"]>;

function OrganisationFields({ category, priority }: { category: InputProps; priority: InputProps }) {
  return (
    <FormSection legend="Organizace">
      <SimpleGrid cols={2}>
        <SelectField label="Kategorie" testId="product-category">
          <CategorySelect value={category.value} onChange={category.onChange} />
        </SelectField>
        <NumberField
          label="Priorita řazení"
          description="Nižší číslo = vyšší pozice"
          integer
          data-testid="product-priority"
          {...priority}
        />
      </SimpleGrid>
    </FormSection>
  );
}

// A service is made and edited as goods without codes.
const GOODS_TEXTS = {
  testId: "goods-form",
  name: "Název zboží",
  color: "blue",
  failed: { edit: "Chyba při úpravě zboží: ", create: "Chyba při vytváření zboží: " },
  refused: { edit: "Zboží se nepodařilo uložit", create: "Zboží se nepodařilo vytvořit" },
};
const SERVICE_TEXTS = {
  testId: "service-form",
  name: "Název služby",
  color: "teal",
  failed: { edit: "Chyba při úpravě služby: ", create: "Chyba při vytváření služby: " },
  refused: { edit: "Službu se nepodařilo uložit", create: "Službu se nepodařilo vytvořit" },
};

function saveGoodsOrService(service: boolean, product: Goods | Service | undefined, values: GoodsFormValues) {
  if (service) return product ? updateService(product.id, serviceToSend(values)) : addService(serviceToSend(values));
  return product ? updateGoods(product.id, goodsToSend(values)) : addGoods(goodsToSend(values));
}

export function ServiceProductForm({ product, onSaved }: { product?: Service; onSaved: () => void }) {
  return <GoodsProductForm product={product} onSaved={onSaved} service />;
}

export function GoodsProductForm({
  product,
  onSaved,
  service = false,
}: {
  product?: Goods | Service;
  onSaved: () => void;
  service?: boolean;
}) {
  const saved = useProductSaved();
  const { decimalSeparator } = useFormatter();
  const texts = service ? SERVICE_TEXTS : GOODS_TEXTS;
  const form = useForm<GoodsFormValues>({ initialValues: initialGoodsValues(product, decimalSeparator), validate: validateGoods });
  const save = useMutation({
    mutationFn: (values: GoodsFormValues) => saveGoodsOrService(service, product, values),
    onSuccess: async () => {
      if (!product) form.setValues(initialGoodsValues());
      await saved();
      onSaved();
    },
    meta: { failureLog: product ? texts.failed.edit : texts.failed.create },
  });
  const tax = form.getInputProps("taxId");
  return (
    <form onSubmit={form.onSubmit((values) => save.mutate(values))} data-testid={texts.testId}>
      <Stack>
        <FormSection legend="Základní informace">
          <SimpleGrid cols={2}>
            <TextInput label={texts.name} withAsterisk data-autofocus autoFocus data-testid="product-name-input" {...form.getInputProps("name")} />
            <NumberField label="Cena s DPH (Kč)" withAsterisk data-testid="product-price" {...form.getInputProps("price")} />
            <SelectField label="Sazba DPH" required error={tax.error} testId="product-tax">
              <TaxSelect value={tax.value} onChange={tax.onChange} />
            </SelectField>
          </SimpleGrid>
        </FormSection>
        <OrganisationFields category={form.getInputProps("categoryId")} priority={form.getInputProps("priority")} />
        {!service && (
          <FormSection legend="Kódy (volitelné)">
            <SimpleGrid cols={3}>
              <TextInput label="PLU" data-testid="product-plu" {...form.getInputProps("plu")} />
              <TextInput label="SKU" data-testid="product-sku" {...form.getInputProps("sku")} />
              <TextInput label="EAN" data-testid="product-ean" {...form.getInputProps("ean")} />
            </SimpleGrid>
          </FormSection>
        )}
        <Refusal
          error={save.error}
          title={product ? texts.refused.edit : texts.refused.create}
          labels={{ name: texts.name }}
        />
        <Group justify="flex-end">
          <Button type="submit" color={texts.color} leftSection={<IconDeviceFloppy size={16} />} loading={save.isPending} data-testid="product-submit">
            {product ? "Uložit" : "Vytvořit"}
          </Button>
        </Group>
      </Stack>
    </form>
  );
}

export function VoucherProductForm({ product, onSaved }: { product?: Voucher; onSaved: () => void }) {
  const saved = useProductSaved();
  const { decimalSeparator } = useFormatter();
  const form = useForm<VoucherFormValues>({
    initialValues: initialVoucherValues(product, decimalSeparator),
    validate: validateVoucher,
  });
  const save = useMutation({
    mutationFn: (values: VoucherFormValues) =>
      product ? updateVoucher(product.id, voucherToSend(values)) : addVoucher(voucherToSend(values)),
    onSuccess: async () => {
      if (!product) form.setValues(initialVoucherValues());
      await saved();
      onSaved();
    },
    meta: { failureLog: product ? "Chyba při úpravě poukazu: " : "Chyba při vytváření poukazu: " },
  });
  const tax = form.getInputProps("taxId");
  const variable = form.values.isVariablePrice;
  return (
    <form onSubmit={form.onSubmit((values) => save.mutate(values))} data-testid="voucher-form">
      <Stack>
        <FormSection legend="Základní informace">
          <Stack>
            <SimpleGrid cols={2}>
              <TextInput label="Název poukazu" withAsterisk data-autofocus autoFocus data-testid="product-name-input" {...form.getInputProps("name")} />
              <SelectField label="Sazba DPH" error={tax.error} testId="product-tax">
                <TaxSelect value={tax.value} onChange={tax.onChange} />
              </SelectField>
              <NumberField
                label="Hodnota poukazu (Kč)"
                withAsterisk={!variable}
                disabled={variable}
                data-testid="product-price"
                {...form.getInputProps("price")}
              />
              <Switch
                label="Volitelná cena"
                description="Cenu zadá obsluha ručně při prodeji"
                checked={variable}
                data-testid="voucher-variable"
                onChange={(e) => {
                  const on = e.currentTarget.checked;
                  form.setFieldValue("isVariablePrice", on);
                  if (on) {
                    form.setFieldValue("price", "0");
                    form.clearFieldError("price");
                  }
                }}
              />
            </SimpleGrid>
            <Alert variant="light" color="blue" icon={<IconInfoCircle />} title="Víceúčelové vs. Jednoúčelové poukazy (DPH)">
              <Text size="sm">
                <b>Víceúčelový (MPV) poukaz:</b> Zvolte <b>Nulovou sazbu (0%)</b>. DPH odvedete až ve chvíli, kdy zákazník
                poukazem zaplatí (uplatní ho za zboží).
              </Text>
              <Text size="sm" mt="xs">
                <b>Jednoúčelový (SPV) poukaz:</b> Zvolte <b>konkrétní sazbu</b> (např. 21 %). DPH se odvede už nyní při
                prodeji poukazu. Při jeho následném uplatnění se nákup zdaní nulově, aby nedošlo ke dvojímu zdanění.
              </Text>
            </Alert>
          </Stack>
        </FormSection>
        <OrganisationFields category={form.getInputProps("categoryId")} priority={form.getInputProps("priority")} />
        <Refusal
          error={save.error}
          title={product ? "Poukaz se nepodařilo uložit" : "Poukaz se nepodařilo vytvořit"}
          labels={{ name: "Název poukazu" }}
        />
        <Group justify="flex-end">
          <Button
            type="submit"
            color="violet"
            leftSection={product ? <IconDeviceFloppy size={16} /> : undefined}
            loading={save.isPending}
            data-testid="product-submit"
          >
            {product ? "Uložit změny" : "Vytvořit poukaz"}
          </Button>
        </Group>
      </Stack>
    </form>
  );
}

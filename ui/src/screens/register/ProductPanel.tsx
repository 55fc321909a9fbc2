// The right-hand column of a sale and of a free refund: the catalogue search with its "Přidat"
// buttons, the value of a variable-price voucher and the free-text line.
import {
  ActionIcon,
  Badge,
  Button,
  CloseButton,
  Center,
  Group,
  Input,
  Loader,
  Modal,
  ScrollArea,
  SegmentedControl,
  Stack,
  Table,
  Text,
  TextInput,
} from "@mantine/core";
import { useForm } from "@mantine/form";
import { IconCalculator, IconPlus, IconSearch, IconStarFilled } from "@tabler/icons-react";
import { useQuery } from "@tanstack/react-query";
import { memo, useCallback, useEffect, useRef, useState } from "react";
import { addManualToCart, addProductToCart, addVoucherToCart } from "../../commands/cart";
import type { ProductId } from "../../commands/ids";
import { errorMessage, logError } from "../../commands/logger";
import { findProductsByCode, searchProducts, type Product } from "../../commands/products";
import { taxesQuery, type Tax } from "../../commands/taxes";
import { NumberField } from "../../components/NumberField";
import { usePagedSearch } from "../../components/usePagedSearch";
import { useFormatter } from "../../shell/LocaleProvider";
import {
  checkManualItem,
  checkVoucherValue,
  listedProducts,
  productCodes,
  sortedTaxes,
  voucherBadge,
  type ManualItemValues,
  type ProductPanelVariant,
} from "./productRules";
import { Refusal } from "./Refusal";
import { afterCode, decideScan, enteredCode, isCodeText, withoutScanned } from "./scan";
import { BACK_TO_SEARCH, focusProductSearch } from "./scannerFocus";
import { useSlowFlag } from "./slowFlag";
import { usePlaceRefusal, useRefusal, useRegisterAction, type PlaceRefusal } from "./useCart";

const SORT = [
  { field: "priority", direction: "desc" },
  { field: "name", direction: "asc" },
] as const;

type VoucherProduct = Extract<Product, { type: "VOUCHER" }>;

export function VoucherValueForm({ product, onDone }: { product: VoucherProduct; onDone: () => void }) {
  const form = useForm({ initialValues: { value: "" }, validate: { value: (v: string) => checkVoucherValue(v).error } });
  const refusal = useRefusal();
  const add = useRegisterAction({
    run: (value: ReturnType<typeof checkVoucherValue>["money"]) => addVoucherToCart(product.id, value ?? null),
    failureLog: "Chyba při přidávání poukazu: ",
    refusal,
    onSuccess: onDone,
  });
  return (
    <form onSubmit={form.onSubmit((v) => add.mutate(checkVoucherValue(v.value).money))} data-testid="voucher-value-form">
      <Stack>
        <NumberField
          label="Hodnota poukazu (Kč)"
          withAsterisk
          data-autofocus
          data-testid="voucher-value-input"
          {...form.getInputProps("value")}
        />
        <Refusal text={refusal.text} />
        <Button type="submit" color="violet" loading={add.isPending} data-testid="voucher-value-submit-btn">
          Přidat do účtenky
        </Button>
      </Stack>
    </form>
  );
}

const MANUAL_LABELS = { name: "Název položky" };

export function ManualItemForm({ onClose }: { onClose: () => void }) {
  const { data: taxes } = useQuery(taxesQuery);
  const rates = sortedTaxes(taxes ?? []);
  const fmt = useFormatter();
  const form = useForm<ManualItemValues>({
    initialValues: { name: "Vlastní položka", price: "0", taxId: null },
    validate: (values) => checkManualItem(values).errors,
  });
  const firstRate = rates[0]?.id ?? null;
  const chosen = form.values.taxId;
  const setRate = form.setFieldValue;
  useEffect(() => {
    if (chosen === null && firstRate !== null) setRate("taxId", firstRate);
  }, [chosen, firstRate, setRate]);
  const refusal = useRefusal(MANUAL_LABELS);
  const add = useRegisterAction({
    refusal,
    run: (v: ManualItemValues) => {
      const checked = checkManualItem(v).item;
      if (!checked) throw new Error("Neplatná položka");
      return addManualToCart(checked.name, checked.price, checked.taxId);
    },
    failureLog: "Chyba při přidávání vlastní položky: ",
    onSuccess: onClose,
  });
  return (
    <form onSubmit={form.onSubmit((v) => add.mutate(v))} data-testid="manual-item-form">
      <Stack>
        <TextInput
          label="Název položky"
          withAsterisk
          data-testid="manual-item-name-input"
          rightSection={
            form.values.name !== "" ? (
              <CloseButton
                aria-label="Vymazat název"
                tabIndex={-1}
                onClick={() => form.setFieldValue("name", "")}
              />
            ) : null
          }
          {...form.getInputProps("name")}
        />
        <NumberField
          label="Cena položky (Kč)"
          withAsterisk
          data-autofocus
          rightSection={<Text size="sm">Kč</Text>}
          data-testid="manual-item-price-input"
          {...form.getInputProps("price")}
        />
        <Input.Wrapper label="Sazba DPH" withAsterisk error={form.errors.taxId}>
          <SegmentedControl
            fullWidth
            data={rates.map((t) => ({ value: t.id, label: `${fmt.decimal(t.rate)}%` }))}
            value={form.values.taxId ?? ""}
            onChange={(v) => form.setFieldValue("taxId", rates.find((t) => t.id === v)?.id ?? null)}
            data-testid="manual-item-tax"
          />
        </Input.Wrapper>
        <Refusal text={refusal.text} />
        <Group justify="flex-end">
          <Button variant="default" onClick={onClose}>
            Zavřít
          </Button>
          <Button type="submit" loading={add.isPending} data-testid="manual-item-submit-btn">
            Přidat na účtenku
          </Button>
        </Group>
      </Stack>
    </form>
  );
}

// What "Přidat" does with a product: goods and services go in as they are, a voucher of a fixed
// value as a voucher; a refusal is shown in `refusal`'s place.
function useAddToCart(refusal: Parameters<typeof useRegisterAction>[0]["refusal"]) {
  const addProduct = useRegisterAction({
    run: (id: ProductId) => addProductToCart(id),
    failureLog: "Chyba při přidávání produktu: ",
    refusal,
  });
  const addVoucher = useRegisterAction({
    run: (id: ProductId) => addVoucherToCart(id, null),
    failureLog: "Chyba při přidávání poukazu: ",
    refusal,
  });
  return { addProduct, addVoucher };
}

// A refused add is shown in its row, and goes once any row is added from again.
function ProductRow({
  product,
  taxes,
  refused,
  slotFor,
  onVariableVoucher,
}: {
  product: Product;
  taxes: readonly Tax[];
  refused: string | null;
  slotFor: PlaceRefusal["slotFor"];
  onVariableVoucher: (product: VoucherProduct) => void;
}) {
  const fmt = useFormatter();
  const refusal = slotFor(product.id);
  const { addProduct, addVoucher } = useAddToCart(refusal);
  const slow = useSlowFlag(addProduct.isPending || addVoucher.isPending);
  const star = product.priority !== null && product.priority !== undefined;
  const color = product.type === "GOODS" ? "blue" : product.type === "SERVICE" ? "teal" : "violet";
  const badge =
    product.type === "SERVICE" ? { label: "Služba", color: "teal" } : product.type === "VOUCHER" ? voucherBadge(product.taxId, taxes) : null;
  const onAdd = () => {
    if (product.type !== "VOUCHER") addProduct.mutate(product.id);
    else if (product.isVariablePrice) {
      onVariableVoucher(product);
      return;
    } else addVoucher.mutate(product.id);
    focusProductSearch();
  };
  return (
    <Table.Tr data-testid={product.type === "GOODS" ? "goods-row" : product.type === "VOUCHER" ? "voucher-row" : "service-row"}>
      <Table.Td w={24} px={4}>
        {star && <IconStarFilled size={14} color="var(--mantine-color-orange-5)" />}
      </Table.Td>
      {/* A shop's names run long: they wrap, and the codes stand under them, so the name keeps the room. */}
      <Table.Td>
        <Text fw={500} style={{ overflowWrap: "anywhere" }} data-testid="product-name">
          {product.name}
        </Text>
        <Group gap={6} wrap="wrap">
          {badge && (
            <Badge size="xs" variant="light" color={badge.color}>
              {badge.label}
            </Badge>
          )}
          <Text size="xs" c="dimmed" style={{ overflowWrap: "anywhere" }}>
            {product.type === "GOODS" ? productCodes(product) : "-"}
          </Text>
        </Group>
        <Refusal text={refused} />
      </Table.Td>
      <Table.Td ta="right" w={112} px={4}>
        <Text fw={700} c={color} style={{ whiteSpace: "nowrap" }}>
          {fmt.money(product.priceGross)}
        </Text>
      </Table.Td>
      <Table.Td ta="right" w={96} pl={4} pr={0}>
        <Button
          size="xs"
          px={8}
          color={color}
          leftSection={<IconPlus size={14} />}
          loading={slow}
          onClick={onAdd}
          data-testid="add-product-btn"
        >
          Přidat
        </Button>
      </Table.Td>
    </Table.Tr>
  );
}

/**
 * Enter in the search field. The scanned product is added as its "Přidat" would add it; the
 * field is emptied of the code once its outcome is known (keeping what the next scan has typed
 * meanwhile), and a refusal or an unknown code is said under the field.
 */
function useScan(
  variant: ProductPanelVariant,
  setText: (update: (current: string) => string) => void,
  setTyped: (typed: boolean) => void,
  askValue: (product: VoucherProduct) => void,
) {
  const refusal = useRefusal();
  const { addProduct, addVoucher } = useAddToCart(refusal);
  const { show, clear } = refusal;
  const say = useCallback((message: string) => show(new Error(message)), [show]);
  // Codes entered whose outcome is not known yet, as the field holds them, and the chain that
  // deals with their outcomes one after another in the order they were scanned: each takes its
  // own text off the front of the field, so the next code, typed meanwhile, stands alone.
  const pending = useRef("");
  const queue = useRef<Promise<void>>(Promise.resolve());
  const enter = useCallback(
    (value: string) => {
      const entered = enteredCode(value, pending.current);
      const typed = entered.typed;
      const code = typed.trim();
      if (code === "") return;
      // A scanner's code leaves the field at once, within the Enter's own event: the next code,
      // typed before the lookup answers, then starts in an empty field and cannot be glued on by
      // a redraw racing the keys. Other text stays until its outcome is known.
      const scanned = isCodeText(code);
      if (scanned) {
        setTyped(false);
        setText((current) => withoutScanned(current, typed));
      } else {
        pending.current = entered.pending;
      }
      const lookup = findProductsByCode(code).then(
        (matches) => ({ matches }),
        (err: unknown) => ({ err }),
      );
      queue.current = queue.current.then(async () => {
        const found = await lookup;
        if (!scanned) pending.current = afterCode(pending.current, typed);
        if ("err" in found) {
          logError(`Unexpected error searching products: ${errorMessage(found.err)}`);
          say("Kód se nepodařilo vyhledat.");
          return;
        }
        const decision = decideScan(code, found.matches, variant);
        if (decision.kind === "none") return;
        if (decision.kind === "choose") {
          clear();
          // The code back in a field nobody has typed into since, for the list to show its products.
          if (scanned) setText((current) => (current === "" ? code : current));
          focusProductSearch();
          return;
        }
        if (!scanned) {
          setTyped(false);
          setText((current) => withoutScanned(current, typed));
        }
        if (decision.kind === "refused") {
          say(decision.message);
          return;
        }
        clear();
        const product = decision.product;
        if (product.type !== "VOUCHER") addProduct.mutate(product.id);
        else if (product.isVariablePrice) askValue(product);
        else addVoucher.mutate(product.id);
      });
    },
    [variant, say, clear, setTyped, setText, addProduct, addVoucher, askValue],
  );
  return { enter, note: refusal.text, clearNote: clear };
}

// The panel depends on nothing of the cart: a new cart read does not redraw the catalogue.
export const ProductPanel = memo(function ProductPanel({ variant }: { variant: ProductPanelVariant }) {
  const [text, setText] = useState("");
  const [typed, setTyped] = useState(false);
  const [manualOpen, setManualOpen] = useState(false);
  const { data: taxes = [] } = useQuery(taxesQuery);
  const { rows, loading } = usePagedSearch({
    filter: { query: text },
    debounce: typed,
    pageSize: 50,
    search: (f: { query: string }, cursor, limit) =>
      searchProducts({ query: f.query, showArchived: null, sort: [...SORT] }, cursor, limit),
    errorMessage: "Unexpected error searching products",
  });
  const listed = listedProducts(rows, variant);
  const rowRefusal = usePlaceRefusal();
  const search = useRef<HTMLInputElement>(null);
  useEffect(() => {
    search.current?.focus();
  }, []);
  // The voucher product whose value is being asked for, chosen in the list or scanned.
  const [valueOf, setValueOf] = useState<VoucherProduct | null>(null);
  const scan = useScan(variant, setText, setTyped, setValueOf);
  return (
    <Stack h="100%" data-testid="product-panel">
      <Group wrap="nowrap">
        <TextInput
          style={{ flex: 1 }}
          leftSection={<IconSearch size={16} />}
          placeholder="Hledat podle názvu, EAN, PLU..."
          aria-label="Hledat zboží"
          ref={search}
          onFocus={(e) => e.currentTarget.select()}
          // The scanner ends each code with Enter. The code is read from the field as it stands
          // now: the list's search waits for a pause in typing, a scanner makes none.
          onKeyDown={(e) => {
            if (e.key !== "Enter") return;
            e.preventDefault();
            scan.enter(e.currentTarget.value);
          }}
          value={text}
          onChange={(e) => {
            setTyped(true);
            setText(e.currentTarget.value);
            scan.clearNote();
          }}
          rightSection={
            text !== "" ? (
              <CloseButton
                aria-label="Vymazat hledání"
                onClick={() => {
                  setTyped(false);
                  setText("");
                  scan.clearNote();
                  focusProductSearch();
                }}
              />
            ) : null
          }
          data-testid="product-search-input"
        />
        <ActionIcon
          size="lg"
          variant="light"
          aria-label="Zadat vlastní položku"
          onClick={() => setManualOpen(true)}
          data-testid="add-manual-item-btn"
        >
          <IconCalculator size={20} />
        </ActionIcon>
      </Group>
      {scan.note !== null && (
        <Text c="red" size="sm" fw={500} role="alert" data-testid="scan-refusal">
          {scan.note}
        </Text>
      )}
      <ScrollArea style={{ flex: 1 }} type="auto" scrollbars="y">
        {loading && rows.length === 0 ? (
          <Center py="xl">
            <Loader />
          </Center>
        ) : listed.length === 0 ? (
          <Text c="dimmed" ta="center" py="xl">
            Žádné produkty neodpovídají hledání.
          </Text>
        ) : (
          <Table striped verticalSpacing={6} layout="fixed">
            <Table.Tbody>
              {listed.map((p) => (
                <ProductRow
                  key={p.id}
                  product={p}
                  taxes={taxes}
                  refused={rowRefusal.at === p.id ? rowRefusal.text : null}
                  slotFor={rowRefusal.slotFor}
                  onVariableVoucher={setValueOf}
                />
              ))}
            </Table.Tbody>
          </Table>
        )}
      </ScrollArea>
      <Modal
        opened={manualOpen}
        onClose={() => setManualOpen(false)}
        centered
        size="lg"
        title="Zadat vlastní položku"
        {...BACK_TO_SEARCH}
      >
        <ManualItemForm onClose={() => setManualOpen(false)} />
      </Modal>
      <Modal
        opened={valueOf !== null}
        onClose={() => setValueOf(null)}
        centered
        title={`Hodnota poukazu: ${valueOf?.name ?? ""}`}
        {...BACK_TO_SEARCH}
      >
        {valueOf && <VoucherValueForm product={valueOf} onDone={() => setValueOf(null)} />}
      </Modal>
    </Stack>
  );
});

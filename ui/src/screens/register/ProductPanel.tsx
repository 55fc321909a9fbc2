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
  useMantineTheme,
} from "@mantine/core";
import { useForm } from "@mantine/form";
import { IconCalculator, IconPlus, IconSearch, IconStarFilled } from "@tabler/icons-react";
import { useQuery } from "@tanstack/react-query";
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { addManualToCart, addVoucherToCart } from "../../commands/cart";
import { searchProducts, type Product } from "../../commands/products";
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
import { PRODUCT_SORT, ScanNotes, useAddToCart, useScannerApi, type VoucherProduct } from "./registerScanner";
import { withoutScanned } from "./scan";
import { BACK_TO_SEARCH, focusProductSearch } from "./scannerFocus";
import { useSlowFlag } from "./slowFlag";
import { useWidth } from "./useWidth";
import { usePlaceRefusal, useRefusal, useRegisterAction, type PlaceRefusal } from "./useCart";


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

// A refused add is shown in its row, and goes once any row is added from again.
function ProductRow({
  product,
  taxes,
  refused,
  slotFor,
  onVariableVoucher,
  narrow,
}: {
  product: Product;
  taxes: readonly Tax[];
  refused: string | null;
  slotFor: PlaceRefusal["slotFor"];
  onVariableVoucher: (product: VoucherProduct) => void;
  narrow: boolean;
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
  const price = (
    <Text fw={700} c={color} style={{ whiteSpace: "nowrap" }}>
      {fmt.money(product.priceGross)}
    </Text>
  );
  const button = (
    <Button size="xs" px={8} color={color} leftSection={<IconPlus size={14} />} loading={slow} onClick={onAdd} data-testid="add-product-btn">
      Přidat
    </Button>
  );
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
      {narrow ? (
        // A panel narrow for its text (the largest scale): the price over its button, so the
        // name keeps the width to be read in words.
        <Table.Td ta="right" w={112} pl={4} pr={0}>
          <Stack gap={4} align="flex-end">
            {price}
            {button}
          </Stack>
        </Table.Td>
      ) : (
        <>
          <Table.Td ta="right" w={112} px={4}>
            {price}
          </Table.Td>
          <Table.Td ta="right" w={96} pl={4} pr={0}>
            {button}
          </Table.Td>
        </>
      )}
    </Table.Tr>
  );
}

type ListProps = {
  rows: readonly Product[];
  loading: boolean;
  taxes: readonly Tax[];
  onVariableVoucher: (product: VoucherProduct) => void;
  narrow: boolean;
};

// The list is drawn again only when its rows change: the keys of a scan redraw the field alone.
const ProductList = memo(function ProductList({ rows, loading, taxes, onVariableVoucher, narrow }: ListProps) {
  const rowRefusal = usePlaceRefusal();
  if (loading && rows.length === 0)
    return (
      <Center py="xl">
        <Loader />
      </Center>
    );
  if (rows.length === 0)
    return (
      <Text c="dimmed" ta="center" py="xl">
        Žádné produkty neodpovídají hledání.
      </Text>
    );
  return (
    <Table striped verticalSpacing={6} layout="fixed">
      <Table.Tbody>
        {rows.map((p) => (
          <ProductRow
            key={p.id}
            product={p}
            taxes={taxes}
            refused={rowRefusal.at === p.id ? rowRefusal.text : null}
            slotFor={rowRefusal.slotFor}
            onVariableVoucher={onVariableVoucher}
            narrow={narrow}
          />
        ))}
      </Table.Tbody>
    </Table>
  );
});

const NO_TAXES: readonly Tax[] = [];
// Below this width at scale 1 a row's name would get too little room beside its price and button.
const NARROW_PANEL_PX = 420;

// The panel depends on nothing of the cart: a new cart read does not redraw the catalogue. The
// field shows what is typed; the list follows it once typing pauses, or at once on Enter, so a
// scanned code, gone from the field with its Enter, never searches the list.
export const ProductPanel = memo(function ProductPanel({ variant }: { variant: ProductPanelVariant }) {
  const [text, setText] = useState("");
  // What the list follows; typed text waits for a pause in the typing (the paged search's own
  // wait), anything else searches at once.
  const [follow, setFollow] = useState({ query: "", typed: false });
  const query = follow.query;
  const [manualOpen, setManualOpen] = useState(false);
  const { data: taxes = NO_TAXES } = useQuery(taxesQuery);
  const { rows, rowsFor, loading } = usePagedSearch({
    filter: { query },
    debounce: follow.typed,
    pageSize: 50,
    search: (f: { query: string }, cursor, limit) =>
      searchProducts({ query: f.query, showArchived: null, sort: [...PRODUCT_SORT] }, cursor, limit),
    errorMessage: "Unexpected error searching products",
  });
  const listed = useMemo(() => listedProducts(rows, variant), [rows, variant]);
  const search = useRef<HTMLInputElement>(null);
  useEffect(() => {
    search.current?.focus();
  }, []);
  // The same text again changes nothing: the list is not searched anew in a scan's way.
  const followLater = useCallback(
    (next: string) => setFollow((f) => (f.query === next ? f : { query: next, typed: true })),
    [],
  );
  const listQuery = useMemo(() => (rowsFor === null ? undefined : (JSON.parse(rowsFor) as { query: string }).query), [rowsFor]);
  const listedFor = useRef(rowsFor);
  useLayoutEffect(() => {
    listedFor.current = rowsFor;
  }, [rowsFor]);
  const followNow = useCallback(
    (next: string) =>
      setFollow((f) =>
        f.query === next && (!f.typed || listedFor.current === JSON.stringify({ query: next })) ? f : { query: next, typed: false },
      ),
    [],
  );
  // The voucher product whose value is being asked for, chosen in the list or scanned.
  const [valueOf, setValueOf] = useState<VoucherProduct | null>(null);
  const scanner = useScannerApi();
  useEffect(
    () =>
      scanner.attach({
        emptyField: () => {
          setText("");
          // A list that followed a name goes back to the whole catalogue after a pause, not in
          // the scan's way.
          followLater("");
        },
        showText: (t) => {
          setText(t);
          followNow(t);
        },
        listFor: (t) => {
          setText((current) => (current === "" || current === t ? t : current));
          followNow(t);
          focusProductSearch();
        },
        takeOff: (t) => {
          setText((current) => withoutScanned(current, t));
          followLater("");
        },
        askValue: setValueOf,
      }),
    [scanner, followLater, followNow],
  );
  // Narrow for its text: the panel's width at the page's scale is that of a phone.
  const { ref: panel, width } = useWidth<HTMLDivElement>();
  const { scale } = useMantineTheme();
  const narrow = width > 0 && width < NARROW_PANEL_PX * scale;
  return (
    <Stack h="100%" ref={panel} data-testid="product-panel">
      <Group wrap="nowrap">
        <TextInput
          style={{ flex: 1 }}
          leftSection={<IconSearch size={16} />}
          placeholder="Hledat podle názvu, EAN, PLU..."
          aria-label="Hledat zboží"
          ref={search}
          onFocus={(e) => e.currentTarget.select()}
          // Enter is heard by the register's scanner, which reads the keys as they came.
          value={text}
          onChange={(e) => {
            setText(e.currentTarget.value);
            followLater(e.currentTarget.value);
          }}
          rightSection={
            text !== "" ? (
              <CloseButton
                aria-label="Vymazat hledání"
                onClick={() => {
                  setText("");
                  followNow("");
                  scanner.clearNotes();
                  focusProductSearch();
                }}
              />
            ) : null
          }
          data-testid="product-search-input"
          data-focus-home="1"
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
      <ScanNotes />
      <ScrollArea
        style={{ flex: 1 }}
        type="auto"
        scrollbars="y"
        // Whose rows the list shows and whether a search is on its way; neither changes while
        // a code is typed, so the keys of a scan restyle nothing of the list.
        aria-busy={loading}
        data-list-query={listQuery}
        data-testid="product-list"
      >
        <ProductList rows={listed} loading={loading} taxes={taxes} onVariableVoucher={setValueOf} narrow={narrow} />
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

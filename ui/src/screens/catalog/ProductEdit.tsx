import { Button, Container, Stack } from "@mantine/core";
import { IconArrowLeft } from "@tabler/icons-react";
import { useSuspenseQuery } from "@tanstack/react-query";
import { getRouteApi, useNavigate } from "@tanstack/react-router";
import { ProductLink } from "../../components/ProductLink";
import { productQuery } from "../../commands/products";
import { useDynamicBreadcrumb } from "../../stores/breadcrumb";
import { GoodsProductForm, ServiceProductForm, VoucherProductForm } from "./ProductForms";

const route = getRouteApi("/catalog/products/$productId/edit");

export default function ProductEditScreen() {
  useDynamicBreadcrumb("Úprava zboží", "title");
  const navigate = useNavigate();
  const { productId } = route.useParams();
  const { data: product } = useSuspenseQuery(productQuery(productId));
  if (product === null) return null;
  const toDetail = () => void navigate({ to: "/catalog/products/$productId", params: { productId: product.id } });

  return (
    <Container size="md" data-testid="product-edit-screen">
      <Stack>
        <div>
          <Button variant="light" component={ProductLink} productId={product.id} leftSection={<IconArrowLeft size={16} />}>
            Zpět na detail
          </Button>
        </div>
        {product.type === "GOODS" ? (
          <GoodsProductForm key={product.id} product={product} onSaved={toDetail} />
        ) : product.type === "VOUCHER" ? (
          <VoucherProductForm key={product.id} product={product} onSaved={toDetail} />
        ) : (
          <ServiceProductForm key={product.id} product={product} onSaved={toDetail} />
        )}
      </Stack>
    </Container>
  );
}

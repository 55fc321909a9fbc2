import { Container } from "@mantine/core";
import { useNavigate } from "@tanstack/react-router";
import { GoodsProductForm } from "./ProductForms";

export default function NewGoodsScreen() {
  const navigate = useNavigate();
  return (
    <Container size="md" data-testid="new-goods-screen">
      <GoodsProductForm onSaved={() => void navigate({ to: "/catalog/products" })} />
    </Container>
  );
}

import { Container } from "@mantine/core";
import { useNavigate } from "@tanstack/react-router";
import { VoucherProductForm } from "./ProductForms";

export default function NewVoucherScreen() {
  const navigate = useNavigate();
  return (
    <Container size="md" data-testid="new-voucher-screen">
      <VoucherProductForm onSaved={() => void navigate({ to: "/catalog" })} />
    </Container>
  );
}

import { Button, Container, Stack } from "@mantine/core";
import { IconArrowLeft } from "@tabler/icons-react";
import { Link, useNavigate } from "@tanstack/react-router";
import { ServiceProductForm } from "./ProductForms";

export default function NewServiceScreen() {
  const navigate = useNavigate();
  return (
    <Container size="md" data-testid="new-service-screen">
      <Stack>
        <div>
          <Button variant="light" component={Link} to="/catalog/products/new" leftSection={<IconArrowLeft size={16} />}>
            Zpět na výběr typu
          </Button>
        </div>
        <ServiceProductForm onSaved={() => void navigate({ to: "/catalog/products" })} />
      </Stack>
    </Container>
  );
}

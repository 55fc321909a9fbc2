import { Button, Container } from "@mantine/core";
import { IconArrowLeft } from "@tabler/icons-react";
import { Link } from "@tanstack/react-router";

// Services cannot be created from the window yet; the route only leads back to the type choice.
export default function NewServiceScreen() {
  return (
    <Container size="md">
      <Button variant="light" component={Link} to="/catalog/products/new" leftSection={<IconArrowLeft size={16} />}>
        Zpět na výběr typu
      </Button>
    </Container>
  );
}

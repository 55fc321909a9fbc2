import { Alert, Card, Container, SimpleGrid, Text, ThemeIcon, Title } from "@mantine/core";
import { IconLock } from "@tabler/icons-react";
import { Link } from "@tanstack/react-router";
import { useEffect, useRef } from "react";
import type { NavItem } from "./navigationTree";

/**
 * The tiles of a menu. Arriving with nothing focused (after the login, or from a tile that has
 * gone with its menu), the first tile takes the focus: Enter opens it, Tab moves on, and a
 * keyboard-only cashier reaches the register from the login without the mouse. A menu whose
 * every item is for managers is empty for anybody else: it says why instead of drawing a blank
 * page.
 */
export function NavigationDashboard({ items }: { items: NavItem[] }) {
  const first = useRef<HTMLAnchorElement>(null);
  useEffect(() => {
    const active = document.activeElement;
    if (active === null || active === document.body) first.current?.focus();
  }, []);
  if (items.length === 0)
    return (
      <Container size="sm" mt="xl">
        <Alert color="orange" icon={<IconLock size={20} />} title="Přístup odepřen" data-testid="dashboard-no-access">
          Tato část je přístupná pouze vedoucím. Požádejte vedoucího, aby se přihlásil.
        </Alert>
      </Container>
    );
  return (
    <Container size="xl" mt="xl">
      <SimpleGrid cols={{ base: 1, sm: 2, md: 3 }}>
        {items.map((item, i) => {
          const Icon = item.icon;
          return (
            <Card
              key={item.path}
              ref={i === 0 ? first : undefined}
              component={Link}
              to={item.path}
              withBorder
              padding="xl"
              radius="md"
              data-testid="dashboard-card"
            >
              <ThemeIcon size={56} radius="md" variant="light" color={item.color ?? "blue"} mb="md">
                <Icon size={32} />
              </ThemeIcon>
              <Title order={3}>{item.title}</Title>
              <Text size="sm" c="dimmed">
                {item.description}
              </Text>
            </Card>
          );
        })}
      </SimpleGrid>
    </Container>
  );
}

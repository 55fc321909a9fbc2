import { AppShell, Breadcrumbs, Button, Group, Menu } from "@mantine/core";
import { IconChevronRight, IconLogout, IconUser } from "@tabler/icons-react";
import { Link, Outlet, useNavigate, useRouterState } from "@tanstack/react-router";
import { useAuthStore } from "../stores/auth";
import { useBreadcrumbStore } from "../stores/breadcrumb";
import { DisplaySettingsPopover } from "./DisplaySettingsPopover";
import { HeaderClock } from "./HeaderClock";
import { useNavigation } from "./navigation";
import { HEADER_HEIGHT } from "./PageCard";

function HeaderBreadcrumbs() {
  const pathname = useRouterState({ select: (s) => s.location.pathname });
  const dynamic = useBreadcrumbStore((s) => s.dynamicBreadcrumb);
  const { getBreadcrumbs } = useNavigation();
  const trail = [{ title: "Talmeno POS", path: "/" }, ...getBreadcrumbs(pathname)];
  if (dynamic !== null) trail.push({ title: dynamic, path: pathname });
  return (
    <Breadcrumbs separator={<IconChevronRight size={14} />} data-testid="breadcrumbs">
      {trail.map((crumb, i) =>
        i === trail.length - 1 ? (
          <Button key={`${crumb.path}-${i}`} variant="subtle" size="compact-sm" disabled data-testid="breadcrumb">
            {crumb.title}
          </Button>
        ) : (
          <Button
            key={`${crumb.path}-${i}`}
            variant="subtle"
            size="compact-sm"
            renderRoot={(props) => <Link to={crumb.path} {...props} />}
            data-testid="breadcrumb"
          >
            {crumb.title}
          </Button>
        ),
      )}
    </Breadcrumbs>
  );
}

function UserMenu() {
  const user = useAuthStore((s) => s.user);
  const logout = useAuthStore((s) => s.logout);
  const navigate = useNavigate();
  if (!user) return null;
  return (
    <Menu width={200} position="bottom-end">
      <Menu.Target>
        <Button variant="default" leftSection={<IconUser size={16} />} data-testid="user-menu">
          {user.name}
        </Button>
      </Menu.Target>
      <Menu.Dropdown>
        <Menu.Label>Přihlášen jako {user.name}</Menu.Label>
        <Menu.Divider />
        <Menu.Item
          color="red"
          leftSection={<IconLogout size={16} />}
          data-testid="logout"
          onClick={() => {
            logout();
            void navigate({ to: "/login" });
          }}
        >
          Odhlásit
        </Menu.Item>
      </Menu.Dropdown>
    </Menu>
  );
}

export function AppLayout() {
  return (
    <AppShell header={{ height: HEADER_HEIGHT }} padding="md">
      <AppShell.Header p="sm">
        <Group justify="space-between" h="100%" wrap="nowrap">
          <HeaderBreadcrumbs />
          <Group gap="sm" wrap="nowrap">
            <HeaderClock />
            <DisplaySettingsPopover />
            <UserMenu />
          </Group>
        </Group>
      </AppShell.Header>
      <AppShell.Main>
        <Outlet />
      </AppShell.Main>
    </AppShell>
  );
}

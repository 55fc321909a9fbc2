import { AppShell, Breadcrumbs, Button, Menu, Tooltip } from "@mantine/core";
import { IconChevronRight, IconLogout, IconUser } from "@tabler/icons-react";
import { Link, Outlet, useNavigate, useRouterState } from "@tanstack/react-router";
import { useState, type ReactNode } from "react";
import { useAuthStore } from "../stores/auth";
import { useBreadcrumbStore } from "../stores/breadcrumb";
import { DisplaySettingsPopover } from "./DisplaySettingsPopover";
import { HeaderClock } from "./HeaderClock";
import { headerTrail, useNavigation } from "./navigation";
import { HEADER_HEIGHT } from "./PageCard";
import classes from "./header.module.css";

// A crumb too long for its room ends in an ellipsis; pointing at it shows the whole title.
function Crumb({ title, record, children }: { title: string; record: boolean; children: (text: ReactNode) => ReactNode }) {
  const [cut, setCut] = useState(false);
  return (
    <Tooltip label={title} opened={cut} withinPortal>
      <span
        className={classes.crumb}
        onMouseEnter={(e) => {
          const text = e.currentTarget.querySelector<HTMLElement>("[data-crumb-text]");
          setCut(text !== null && text.scrollWidth > text.clientWidth);
        }}
        onMouseLeave={() => setCut(false)}
        data-record={record || undefined}
        data-testid="breadcrumb-item"
      >
        {children(
          <span className={classes.ellipsis} data-crumb-text>
            {title}
          </span>,
        )}
      </span>
    </Tooltip>
  );
}

function HeaderBreadcrumbs() {
  const pathname = useRouterState({ select: (s) => s.location.pathname });
  const dynamic = useBreadcrumbStore((s) => s.dynamicBreadcrumb);
  const { getBreadcrumbs } = useNavigation();
  const trail = headerTrail(getBreadcrumbs(pathname), dynamic, pathname);
  return (
    <Breadcrumbs separator={<IconChevronRight size={14} />} separatorMargin={6} className={classes.crumbs} data-testid="breadcrumbs">
      {trail.map((crumb, i) => (
        <Crumb key={`${crumb.path}-${i}`} title={crumb.title} record={crumb.record}>
          {(text) =>
            i === trail.length - 1 ? (
              <Button variant="subtle" size="compact-sm" disabled data-testid="breadcrumb">
                {text}
              </Button>
            ) : (
              <Button
                variant="subtle"
                size="compact-sm"
                renderRoot={(props) => <Link to={crumb.path} {...props} />}
                data-testid="breadcrumb"
              >
                {text}
              </Button>
            )
          }
        </Crumb>
      ))}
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
        <Button variant="default" leftSection={<IconUser size={16} />} className={classes.user} data-testid="user-menu">
          <span className={classes.ellipsis}>{user.name}</span>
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
        <div className={classes.bar}>
          <HeaderBreadcrumbs />
          <div className={classes.end}>
            <HeaderClock className={classes.clock} />
            <DisplaySettingsPopover />
            <UserMenu />
          </div>
        </div>
      </AppShell.Header>
      <AppShell.Main>
        <Outlet />
      </AppShell.Main>
    </AppShell>
  );
}

import { AppShell, Breadcrumbs, Button, Menu, Tooltip } from "@mantine/core";
import { IconChevronRight, IconLogout, IconUser } from "@tabler/icons-react";
import { Link, Outlet, useNavigate, useRouter, useRouterState } from "@tanstack/react-router";
import { useEffect, useLayoutEffect, useRef, useState, type ReactNode, type RefObject } from "react";
import { useAuthStore } from "../stores/auth";
import { useBreadcrumbStore } from "../stores/breadcrumb";
import { DisplaySettingsPopover } from "./DisplaySettingsPopover";
import { HeaderClock } from "./HeaderClock";
import { headerTrail, useNavigation } from "./navigation";
import { HEADER_HEIGHT } from "./PageCard";
import { focusScreenStart } from "./routeFocus";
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

const px = (value: string) => parseFloat(value) || 0;
const outerWidth = (e: Element) => {
  const style = getComputedStyle(e);
  return e.getBoundingClientRect().width + px(style.marginLeft) + px(style.marginRight);
};

/**
 * The width the trail keeps when the header runs short: the last two crumbs whole (a record's
 * name in the last one only down to its own minimum), every other crumb and the separators at
 * their least. Until the header's other side is at its least too (the user's name cut to its
 * minimum), the trail takes no less; so the user's name gives way before the last two crumbs,
 * which say where the user is.
 */
function keptTrailWidth(trail: HTMLElement): number {
  const parts = [...trail.children] as HTMLElement[];
  const crumbs = parts.filter((e) => e.dataset.testid === "breadcrumb-item");
  let kept = 0;
  for (const part of parts) {
    const at = crumbs.indexOf(part);
    const text = part.querySelector("[data-crumb-text]");
    const whole = at >= crumbs.length - 2 && !(at === crumbs.length - 1 && part.dataset.record !== undefined);
    if (at < 0) kept += outerWidth(part);
    else if (whole && text) kept += outerWidth(part) - text.clientWidth + text.scrollWidth;
    else kept += px(getComputedStyle(part).minWidth);
  }
  const bar = trail.parentElement;
  const end = trail.nextElementSibling;
  if (!bar || !end) return Math.ceil(kept);
  const gap = (e: Element) => px(getComputedStyle(e).columnGap);
  let endLeast = gap(end) * Math.max(0, end.children.length - 1);
  for (const part of end.children) endLeast += part.matches("[data-user-menu]") ? px(getComputedStyle(part).minWidth) : outerWidth(part);
  const room = bar.clientWidth - gap(bar) - endLeast;
  // The trail's least in the style sheet (7rem, "Talmeno POS" in view); read from the root's font
  // size, since the trail's own min-width is the value set here.
  const least = 7 * px(getComputedStyle(document.documentElement).fontSize);
  return Math.floor(Math.max(least, Math.min(Math.ceil(kept) + 1, room)));
}

function HeaderBreadcrumbs() {
  const pathname = useRouterState({ select: (s) => s.location.pathname });
  const dynamic = useBreadcrumbStore((s) => s.dynamicBreadcrumb);
  const dynamicKind = useBreadcrumbStore((s) => s.dynamicKind);
  const { getBreadcrumbs } = useNavigation();
  const trail = headerTrail(getBreadcrumbs(pathname), dynamic, pathname, dynamicKind === "name");
  const ref = useRef<HTMLDivElement>(null);
  const [kept, setKept] = useState<number | null>(null);
  const titles = trail.map((c) => c.title).join("\u0000");
  useLayoutEffect(() => {
    const root = ref.current;
    if (root === null) return;
    const measure = () => {
      const width = keptTrailWidth(root);
      setKept((k) => (k === width ? k : width));
    };
    measure();
    if (typeof ResizeObserver === "undefined" || root.parentElement === null) return;
    // The window's width, the scale and the clock's text change what the header holds.
    const observer = new ResizeObserver(measure);
    observer.observe(root.parentElement);
    if (root.nextElementSibling) observer.observe(root.nextElementSibling);
    return () => observer.disconnect();
  }, [titles]);
  return (
    <Breadcrumbs
      ref={ref}
      separator={<IconChevronRight size={14} />}
      separatorMargin={6}
      className={classes.crumbs}
      style={kept === null ? undefined : { minWidth: kept }}
      data-testid="breadcrumbs"
    >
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
        <Button variant="default" leftSection={<IconUser size={16} />} className={classes.user} data-user-menu data-testid="user-menu">
          {/* A long name gives way to the crumbs with an ellipsis; the whole of it on hover. */}
          <span className={classes.ellipsis} title={user.name} data-cut>
            {user.name}
          </span>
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

/** The focus on the new screen's starting control after every move between screens. */
function useScreenStartFocus(main: RefObject<HTMLElement | null>) {
  const router = useRouter();
  const pathname = useRouterState({ select: (s) => s.location.pathname });
  useEffect(
    () =>
      focusScreenStart(
        () => router.state.status === "idle" && !router.state.isLoading,
        () => main.current,
      ),
    [pathname, router, main],
  );
}

export function AppLayout() {
  const main = useRef<HTMLElement>(null);
  useScreenStartFocus(main);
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
      <AppShell.Main ref={main}>
        <Outlet />
      </AppShell.Main>
    </AppShell>
  );
}

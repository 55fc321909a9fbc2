import { useMemo } from "react";
import type { UserRole } from "../commands/users";
import { useAuthStore } from "../stores/auth";
import { navigationTree, type NavItem } from "./navigationTree";

export type Crumb = { title: string; path: string };

/** A cashier sees no manager-only item nor anything below one; every other case sees it all. */
export function filterTreeForRole(tree: NavItem, role: UserRole | null | undefined): NavItem {
  if (role !== "CASHIER") return tree;
  const walk = (node: NavItem): NavItem => ({
    ...node,
    children: node.children.filter((c) => !c.managerOnly).map(walk),
  });
  return walk(tree);
}

export function getBreadcrumbs(tree: NavItem, pathname: string): Crumb[] {
  if (pathname === "/") return [];
  const trail: Crumb[] = [];
  let level = tree.children;
  for (;;) {
    const active = level.find((c) => c.isActive(pathname));
    if (!active) return trail;
    trail.push({ title: active.title, path: active.path });
    level = active.children;
  }
}

export type HeaderCrumb = Crumb & { record: boolean };

/**
 * The header's trail: "Talmeno POS", the route's crumbs and the screen's own crumb (a record's
 * name or number). A screen whose own crumb only repeats its route's title adds nothing: one
 * title is never shown as two crumbs.
 */
export function headerTrail(route: Crumb[], dynamic: string | null, pathname: string, dynamicIsName = true): HeaderCrumb[] {
  const trail: HeaderCrumb[] = [{ title: "Talmeno POS", path: "/", record: false }, ...route.map((c) => ({ ...c, record: false }))];
  if (dynamic !== null && dynamic !== trail[trail.length - 1]?.title)
    trail.push({ title: dynamic, path: pathname, record: dynamicIsName });
  return trail;
}

export function getSubItems(tree: NavItem, path: string): NavItem[] {
  const find = (node: NavItem): NavItem | undefined => {
    if (node.path === path) return node;
    for (const c of node.children) {
      const hit = find(c);
      if (hit) return hit;
    }
    return undefined;
  };
  return find(tree)?.children ?? [];
}

export function useNavigation() {
  const role = useAuthStore((s) => s.user?.role ?? null);
  return useMemo(() => {
    const tree = filterTreeForRole(navigationTree, role);
    return {
      tree,
      getBreadcrumbs: (pathname: string) => getBreadcrumbs(tree, pathname),
      getSubItems: (path: string) => getSubItems(tree, path),
    };
  }, [role]);
}

import { describe, expect, it } from "vitest";
import { filterTreeForRole, getBreadcrumbs, getSubItems, headerTrail } from "./navigation";
import { navigationTree, type NavItem } from "./navigationTree";

const titles = (items: { title: string }[]) => items.map((i) => i.title);
const manager = filterTreeForRole(navigationTree, "MANAGER");
const cashier = filterTreeForRole(navigationTree, "CASHIER");
const nobody = filterTreeForRole(navigationTree, null);

describe("breadcrumbs", () => {
  it.each([
    { path: "/", tree: "manager", trail: [] },
    { path: "/settings/printer", tree: "manager", trail: ["Nastavení", "Tiskárna"] },
    { path: "/settings", tree: "manager", trail: ["Nastavení"] },
    { path: "/cash-movements", tree: "manager", trail: ["Reporty a přehledy", "Pokladní pohyby"] },
    { path: "/cash-movements", tree: "cashier", trail: [] },
    { path: "/reports/bank-sync", tree: "manager", trail: ["Reporty a přehledy", "Bankovní synchronizace"] },
    { path: "/reports/bank-transactions", tree: "manager", trail: ["Reporty a přehledy", "Bankovní transakce"] },
    {
      path: "/catalog/products/new/goods",
      tree: "manager",
      trail: ["Katalog", "Zboží a služby", "Nové zboží a služby", "Nové zboží"],
    },
    { path: "/catalog/products/new/goods/x", tree: "manager", trail: ["Katalog", "Zboží a služby", "Nové zboží a služby"] },
    { path: "/users/0190b2c4-7d1e-7a3b-9c4d-5e6f7a8b9c0d", tree: "manager", trail: ["Personál", "Uživatelé"] },
    { path: "/usersx", tree: "manager", trail: ["Personál"] },
    { path: "/profile", tree: "cashier", trail: ["Personál", "Můj profil"] },
    { path: "/register", tree: "cashier", trail: ["Pokladna"] },
    { path: "/sales/0190b2c4-7d1e-7a3b-9c4d-5e6f7a8b9c0d", tree: "cashier", trail: ["Historie prodejů"] },
    { path: "/nowhere", tree: "manager", trail: [] },
  ])("$path for a $tree: $trail", ({ path, tree, trail }) => {
    const t = tree === "cashier" ? cashier : manager;
    expect(titles(getBreadcrumbs(t, path))).toEqual(trail);
  });

  it("gives each crumb its item's path", () => {
    expect(getBreadcrumbs(manager, "/settings/printer")).toEqual([
      { title: "Nastavení", path: "/settings" },
      { title: "Tiskárna", path: "/settings/printer" },
    ]);
  });
});

describe("the header's trail", () => {
  it.each([
    // The screen's own crumb only repeats its route's title: shown once.
    ["/reports/bank-transactions", "Bankovní transakce", ["Talmeno POS", "Reporty a přehledy", "Bankovní transakce"]],
    ["/reports/bank-sync", "Bankovní synchronizace", ["Talmeno POS", "Reporty a přehledy", "Bankovní synchronizace"]],
    // A record's name follows the route's crumbs.
    ["/users/0190b2c4-7d1e-7a3b-9c4d-5e6f7a8b9c0d", "Jana", ["Talmeno POS", "Personál", "Uživatelé", "Jana"]],
    ["/settings/printer", null, ["Talmeno POS", "Nastavení", "Tiskárna"]],
    ["/", null, ["Talmeno POS"]],
  ])("%s with %s", (path, dynamic, want) => {
    const trail = headerTrail(getBreadcrumbs(manager, path), dynamic, path);
    expect(trail.map((c) => c.title)).toEqual(want);
    expect(trail.filter((c) => c.record).map((c) => c.title)).toEqual(dynamic !== null && want.at(-1) === dynamic && path.startsWith("/users/") ? [dynamic] : []);
  });

  it("keeps a screen's own title whole like the route's crumbs; only a record's name may be cut", () => {
    const title = headerTrail(getBreadcrumbs(manager, "/register"), "Vratka k dokladu #PRO-01-2026-0006", "/register", false);
    expect(title.map((c) => [c.title, c.record])).toEqual([
      ["Talmeno POS", false],
      ["Pokladna", false],
      ["Vratka k dokladu #PRO-01-2026-0006", false],
    ]);
    expect(headerTrail(getBreadcrumbs(manager, "/register"), "Jana", "/register").at(-1)?.record).toBe(true);
  });
});

describe("the tree filtered by role", () => {
  it.each([
    {
      who: "a manager",
      tree: manager,
      path: "/",
      tiles: ["Pokladna", "Historie prodejů", "Uzávěrky", "Reporty a přehledy", "Katalog", "Zákazníci", "Personál", "Nastavení"],
    },
    {
      who: "nobody",
      tree: nobody,
      path: "/",
      tiles: ["Pokladna", "Historie prodejů", "Uzávěrky", "Reporty a přehledy", "Katalog", "Zákazníci", "Personál", "Nastavení"],
    },
    { who: "a cashier", tree: cashier, path: "/", tiles: ["Pokladna", "Historie prodejů", "Uzávěrky", "Zákazníci", "Personál"] },
    { who: "a cashier", tree: cashier, path: "/personal", tiles: ["Můj profil"] },
    { who: "a manager", tree: manager, path: "/personal", tiles: ["Můj profil", "Uživatelé"] },
    { who: "a cashier", tree: cashier, path: "/catalog", tiles: [] },
    { who: "a cashier", tree: cashier, path: "/reports", tiles: [] },
    { who: "a cashier", tree: cashier, path: "/settings", tiles: [] },
    {
      who: "a manager",
      tree: manager,
      path: "/catalog/products/new",
      tiles: ["Nové zboží", "Nová služba", "Nový poukaz"],
    },
    {
      who: "a manager",
      tree: manager,
      path: "/reports",
      tiles: [
        "Manka a přebytky",
        "Historie uzávěrek",
        "Měsíční daňový report",
        "Pokladní pohyby",
        "Bankovní synchronizace",
        "Bankovní transakce",
      ],
    },
    { who: "a manager", tree: manager, path: "/no-such-item", tiles: [] },
  ])("$who sees under $path: $tiles", ({ tree, path, tiles }) => {
    expect(titles(getSubItems(tree, path))).toEqual(tiles);
  });

  it("leaves the full tree untouched", () => {
    filterTreeForRole(navigationTree, "CASHIER");
    expect(getSubItems(navigationTree, "/")).toHaveLength(8);
  });

  it("has the ten settings tiles, drawn in the default colour", () => {
    const settings = getSubItems(manager, "/settings");
    expect(titles(settings)).toEqual([
      "Firemní údaje",
      "Číslování",
      "Tiskárna",
      "Banka a platby",
      "Platební terminál",
      "Účetní období",
      "Sazby DPH",
      "Právní dokumenty",
      "Zálohování a obnova",
      "Bezpečnostní audit",
    ]);
    for (const item of settings) expect(item.color).toBeUndefined();
  });

  it("keeps no manager-only item anywhere in a cashier's tree", () => {
    const all: NavItem[] = [];
    const walk = (n: NavItem) => {
      all.push(n);
      n.children.forEach(walk);
    };
    walk(cashier);
    expect(all.filter((n) => n.managerOnly)).toEqual([]);
  });
});

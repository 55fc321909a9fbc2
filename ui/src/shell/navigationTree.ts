// The one tree behind the tiles of every dashboard and the breadcrumbs of every screen; the order
// of the children is the order of the tiles and of the breadcrumb search.
import {
  IconAddressBook,
  IconArrowsRightLeft,
  IconBox,
  IconBriefcase,
  IconBuildingBank,
  IconBuildingStore,
  IconCalendarStats,
  IconCash,
  IconCashRegister,
  IconChartBar,
  IconCreditCard,
  IconDatabase,
  IconFileText,
  IconHistory,
  IconHome,
  IconListNumbers,
  IconLock,
  IconPrinter,
  IconReceipt,
  IconReceiptTax,
  IconReportMoney,
  IconSettings,
  IconShieldCheck,
  IconTags,
  IconTicket,
  IconUserCircle,
  IconUsers,
  type Icon,
} from "@tabler/icons-react";

export type NavItem = {
  path: string;
  title: string;
  description: string;
  icon: Icon;
  managerOnly: boolean;
  isActive: (pathname: string) => boolean;
  color?: string;
  children: NavItem[];
};

const prefix = (path: string) => (pathname: string) => pathname.startsWith(path);
const exactly = (path: string) => (pathname: string) => pathname === path;
const anyPrefix =
  (...paths: string[]) =>
  (pathname: string) =>
    paths.some((p) => pathname.startsWith(p));

type NavItemInput = Omit<NavItem, "isActive" | "children" | "managerOnly"> & {
  managerOnly?: boolean;
  isActive?: (pathname: string) => boolean;
  children?: NavItem[];
};
const item = (s: NavItemInput): NavItem => ({
  ...s,
  managerOnly: s.managerOnly ?? false,
  isActive: s.isActive ?? prefix(s.path),
  children: s.children ?? [],
});

export const navigationTree: NavItem = item({
  path: "/",
  title: "Rozcestník",
  description: "Vítejte v systému Talmeno POS.",
  icon: IconHome,
  isActive: exactly("/"),
  children: [
    item({
      path: "/register",
      title: "Pokladna",
      description: "Přejít k markování produktů a odbavení zákazníků.",
      icon: IconCashRegister,
      color: "green",
    }),
    item({
      path: "/sales",
      title: "Historie prodejů",
      description: "Přehled minulých účtenek a vratek.",
      icon: IconReceipt,
      color: "blue",
    }),
    item({
      path: "/closures",
      title: "Uzávěrky",
      description: "Otevření a uzavření směny, stav pokladny.",
      icon: IconLock,
      color: "violet",
    }),
    item({
      path: "/reports",
      title: "Reporty a přehledy",
      description: "Analytika, uzávěrky a manka.",
      icon: IconChartBar,
      color: "orange",
      managerOnly: true,
      isActive: anyPrefix("/reports", "/discrepancy-report", "/closure-history", "/tax-report", "/cash-movements"),
      children: [
        item({
          path: "/discrepancy-report",
          title: "Manka a přebytky",
          description:
            "Přehled očekávaných a skutečných stavů hotovosti na konci směn. Zahrnuje vklady, výběry a tržby.",
          icon: IconCash,
          color: "red",
          managerOnly: true,
        }),
        item({
          path: "/closure-history",
          title: "Historie uzávěrek",
          description: "Kompletní výpis všech proběhlých uzávěrek a detailů o jejich transakcích.",
          icon: IconHistory,
          color: "blue",
          managerOnly: true,
        }),
        item({
          path: "/tax-report",
          title: "Měsíční daňový report",
          description: "Měsíční agregace DPH a prodejů.",
          icon: IconReportMoney,
          color: "green",
          managerOnly: true,
        }),
        item({
          path: "/cash-movements",
          title: "Pokladní pohyby",
          description: "Historie všech vkladů a výběrů z pokladny.",
          icon: IconArrowsRightLeft,
          color: "teal",
        }),
        item({
          path: "/reports/bank-sync",
          title: "Bankovní synchronizace",
          description: "Importy GPC a API synchronizace FIO.",
          icon: IconBuildingBank,
          color: "blue",
          managerOnly: true,
        }),
        item({
          path: "/reports/bank-transactions",
          title: "Bankovní transakce",
          description: "Ruční párování plateb a kontrola transakcí.",
          icon: IconBuildingBank,
          color: "indigo",
          managerOnly: true,
        }),
      ],
    }),
    item({
      path: "/catalog",
      title: "Katalog",
      description: "Správa produktů, kategorií a poukazů.",
      icon: IconBox,
      color: "indigo",
      managerOnly: true,
      children: [
        item({
          path: "/catalog/products",
          title: "Zboží a služby",
          description: "Správa zboží, cen a čárových kódů.",
          icon: IconBox,
          managerOnly: true,
          children: [
            item({
              path: "/catalog/products/new",
              title: "Nové zboží a služby",
              description: "",
              icon: IconBox,
              managerOnly: true,
              children: [
                item({
                  path: "/catalog/products/new/goods",
                  title: "Nové zboží",
                  description: "Fyzický produkt, evidence kódů a EAN.",
                  icon: IconBox,
                  color: "blue",
                  managerOnly: true,
                  isActive: exactly("/catalog/products/new/goods"),
                }),
                item({
                  path: "/catalog/products/new/service",
                  title: "Nová služba",
                  description: "Práce, úkony, nehmotné položky.",
                  icon: IconBriefcase,
                  color: "teal",
                  managerOnly: true,
                  isActive: exactly("/catalog/products/new/service"),
                }),
                item({
                  path: "/catalog/products/new/voucher",
                  title: "Nový poukaz",
                  description: "Dárkový poukaz nebo slevový kredit.",
                  icon: IconTicket,
                  color: "violet",
                  managerOnly: true,
                  isActive: exactly("/catalog/products/new/voucher"),
                }),
              ],
            }),
          ],
        }),
        item({
          path: "/catalog/categories",
          title: "Kategorie",
          description: "Správa prodejních kategorií produktů.",
          icon: IconTags,
          managerOnly: true,
        }),
        item({
          path: "/catalog/vouchers",
          title: "Poukazy",
          description: "Přehled vydaných poukazů a jejich zůstatků.",
          icon: IconTicket,
          managerOnly: true,
        }),
      ],
    }),
    item({
      path: "/customers",
      title: "Zákazníci",
      description: "Adresář zákazníků a historie jejich nákupů.",
      icon: IconAddressBook,
      color: "lime",
    }),
    item({
      path: "/personal",
      title: "Personál",
      description: "Můj profil a správa zaměstnanců.",
      icon: IconUsers,
      color: "cyan",
      isActive: anyPrefix("/personal", "/profile", "/users"),
      children: [
        item({
          path: "/profile",
          title: "Můj profil",
          description: "Úprava vlastního jména a PIN kódu",
          icon: IconUserCircle,
          color: "cyan",
        }),
        item({
          path: "/users",
          title: "Uživatelé",
          description: "Správa pokladních, hesel a oprávnění.",
          icon: IconUsers,
          color: "yellow",
          managerOnly: true,
          isActive: (p) => p === "/users" || p.startsWith("/users/"),
        }),
      ],
    }),
    item({
      path: "/settings",
      title: "Nastavení",
      description: "Konfigurace pokladny, DPH a účetních období.",
      icon: IconSettings,
      color: "gray",
      managerOnly: true,
      children: [
        item({
          path: "/settings/company",
          title: "Firemní údaje",
          description: "Nastavení názvu firmy, IČO, DIČ a adresy.",
          icon: IconBuildingStore,
          managerOnly: true,
        }),
        item({
          path: "/settings/sequences",
          title: "Číslování",
          description: "Prefixy a sekvence účtenek a dokladů.",
          icon: IconListNumbers,
          managerOnly: true,
        }),
        item({
          path: "/settings/printer",
          title: "Tiskárna",
          description: "Nastavení formátu a připojení tiskárny.",
          icon: IconPrinter,
          managerOnly: true,
        }),
        item({
          path: "/settings/bank",
          title: "Banka a platby",
          description: "Nastavení bankovního účtu a API tokenů.",
          icon: IconBuildingBank,
          managerOnly: true,
        }),
        item({
          path: "/settings/mollie",
          title: "Platební terminál",
          description: "Nastavení platebního terminálu Mollie.",
          icon: IconCreditCard,
          managerOnly: true,
        }),
        item({
          path: "/settings/fiscal-periods",
          title: "Účetní období",
          description: "Správa finančních roků a zamykání historie.",
          icon: IconCalendarStats,
          managerOnly: true,
        }),
        item({
          path: "/settings/taxes",
          title: "Sazby DPH",
          description: "Konfigurace sazeb daní",
          icon: IconReceiptTax,
          managerOnly: true,
        }),
        item({
          path: "/settings/legal-documents",
          title: "Právní dokumenty",
          description: "Správa souhlasů a právních dokumentů.",
          icon: IconFileText,
          managerOnly: true,
        }),
        item({
          path: "/settings/backup",
          title: "Zálohování a obnova",
          description: "Export, obnova a historie automatických záloh databáze.",
          icon: IconDatabase,
          managerOnly: true,
        }),
        item({
          path: "/settings/audit",
          title: "Bezpečnostní audit",
          description: "Kryptografický auditní log událostí a verifikace integrity.",
          icon: IconShieldCheck,
          managerOnly: true,
        }),
      ],
    }),
  ],
});

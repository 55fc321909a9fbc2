// The route table. Screens are loaded on first use, one module per route; guards and loaders run
// before a screen is drawn.
import type { QueryClient } from "@tanstack/react-query";
import {
  createRootRouteWithContext,
  createRoute,
  createRouter,
  lazyRouteComponent,
  notFound,
  Outlet,
  redirect,
} from "@tanstack/react-router";
import type { z } from "zod";
import { activeClosureQuery, ClosurePageSchema, getXReportSummary } from "./commands/closures";
import {
  customerCreditTransactionsQuery,
  customerNotesQuery,
  customerQuery,
  customerRecentSalesQuery,
} from "./commands/customer";
import { fiscalPeriodsQuery } from "./commands/fiscalPeriods";
import {
  ClosureIdSchema,
  CustomerIdSchema,
  ProductIdSchema,
  SaleIdSchema,
  UserIdSchema,
  VoucherIdSchema,
} from "./commands/ids";
import { legalDocumentsQuery } from "./commands/legalDocuments";
import { productQuery } from "./commands/products";
import { categoriesQuery } from "./commands/categories";
import { saleDetailQuery } from "./commands/sales";
import { loadHistoryOpening } from "./screens/sales/historySearch";
import { bankSettingsQuery } from "./commands/settings";
import { taxesQuery } from "./commands/taxes";
import { usersQuery } from "./commands/users";
import { findVoucherDetail } from "./commands/vouchers";
import { plain } from "./commands/wrap";
import { commands } from "./bindings";
import { useAuthStore } from "./stores/auth";
import { requireManager, rootGuard } from "./shell/guards";
import { NotFound } from "./shell/NotFound";
import { RouteError } from "./shell/RouteError";
import { PagePending } from "./shell/PageCard";
import { RootLayout } from "./shell/RootLayout";
import { LoginPending } from "./routes/LoginPending";
import { takeFirstScreen } from "./shell/firstScreen";

export type RouterContext = { queryClient: QueryClient };

const dashboards = {
  home: lazyRouteComponent(() => import("./routes/dashboards"), "HomeDashboard"),
  personal: lazyRouteComponent(() => import("./routes/dashboards"), "PersonalDashboard"),
  settings: lazyRouteComponent(() => import("./routes/dashboards"), "SettingsDashboard"),
  reports: lazyRouteComponent(() => import("./routes/dashboards"), "ReportsDashboard"),
  catalog: lazyRouteComponent(() => import("./routes/dashboards"), "CatalogDashboard"),
  newProduct: lazyRouteComponent(() => import("./routes/dashboards"), "NewProductDashboard"),
};

/**
 * An id in a path is checked before anything is loaded; a malformed one is simply not found. The
 * parsed id carries its record's type into the loader and the screen.
 */
function idParam<K extends string, S extends z.ZodType>(key: K, schema: S) {
  return {
    parse: (raw: Record<K, string>) => {
      const parsed = schema.safeParse(raw[key]);
      if (!parsed.success) throw notFound();
      return { [key]: parsed.data } as Record<K, z.output<S>>;
    },
    stringify: (params: Record<K, z.output<S>>) => ({ [key]: String(params[key]) }) as Record<K, string>,
  };
}

const rootRoute = createRootRouteWithContext<RouterContext>()({
  beforeLoad: ({ location }) => rootGuard(location.pathname),
  component: RootLayout,
});
const getParentRoute = () => rootRoute;

const manager = () => requireManager();

const homeRoute = createRoute({ getParentRoute, path: "/", component: dashboards.home });
const loginRoute = createRoute({
  getParentRoute,
  path: "/login",
  beforeLoad: () => {
    if (useAuthStore.getState().isAuthenticated) throw redirect({ to: "/", replace: true });
  },
  // A list already cached is shown at once and read again behind it, so staff added since
  // the last visit get their tile.
  loader: ({ context }) => context.queryClient.ensureQueryData({ ...usersQuery, revalidateIfStale: true }),
  pendingComponent: LoginPending,
  component: lazyRouteComponent(() => import("./routes/login")),
});
const onboardingRoute = createRoute({
  getParentRoute,
  path: "/onboarding",
  component: lazyRouteComponent(() => import("./routes/onboarding")),
});
const profileRoute = createRoute({
  getParentRoute,
  path: "/profile",
  component: lazyRouteComponent(() => import("./screens/profile/Profile")),
  beforeLoad: () => {
    if (!useAuthStore.getState().user) throw redirect({ to: "/", replace: true });
  },
});
const registerRoute = createRoute({
  getParentRoute,
  path: "/register",
  component: lazyRouteComponent(() => import("./screens/register/RegisterScreen")),
  loader: async ({ context }) => {
    const active = await context.queryClient.ensureQueryData(activeClosureQuery);
    if (active === null) throw redirect({ to: "/closures", replace: true });
  },
  pendingComponent: PagePending,
});
const salesRoute = createRoute({
  getParentRoute,
  path: "/sales",
  component: lazyRouteComponent(() => import("./screens/sales/SalesHistory")),
  // The first page is asked for while the screen's module loads, and the screen is drawn with
  // its rows. Each visit opens on today's receipts as they are at the click: the answer is
  // neither kept for the next visit nor shown while a newer one is read, and hovering the tile
  // (which loads the screen's module) asks for no page.
  loader: {
    handler: async ({ context, preload }) => {
      const shift = context.queryClient.ensureQueryData(activeClosureQuery);
      if (preload) {
        await shift;
        return null;
      }
      const [, opening] = await Promise.all([shift, loadHistoryOpening(new Date())]);
      return opening;
    },
    staleReloadMode: "blocking",
  },
  gcTime: 0,
  preloadStaleTime: 0,
});
const saleDetailRoute = createRoute({
  getParentRoute,
  path: "/sales/$saleId",
  component: lazyRouteComponent(() => import("./screens/sales/SaleDetail")),
  params: idParam("saleId", SaleIdSchema),
  loader: async ({ context, params: { saleId } }) => {
    const sale = await context.queryClient.ensureQueryData(saleDetailQuery(saleId));
    if (sale === null) throw notFound();
    await context.queryClient.ensureQueryData(activeClosureQuery);
    return { saleId };
  },
});
const taxReportRoute = createRoute({
  getParentRoute,
  path: "/tax-report",
  component: lazyRouteComponent(() => import("./screens/reports/TaxReport")),
  beforeLoad: manager,
});
const closuresRoute = createRoute({
  getParentRoute,
  path: "/closures",
  component: lazyRouteComponent(() => import("./screens/closures/Closures")),
  loader: ({ context }) =>
    Promise.all([
      context.queryClient.ensureQueryData(activeClosureQuery),
      context.queryClient.ensureQueryData(fiscalPeriodsQuery),
    ]),
  pendingComponent: PagePending,
});
const closureDetailRoute = createRoute({
  getParentRoute,
  path: "/closures/$closureId",
  component: lazyRouteComponent(() => import("./screens/closures/ClosureDetail")),
  params: idParam("closureId", ClosureIdSchema),
  loader: async ({ params: { closureId } }) => {
    const summary = await getXReportSummary(closureId);
    if (summary === null) throw notFound();
    return { summary };
  },
});
const closureHistoryRoute = createRoute({
  getParentRoute,
  path: "/closure-history",
  component: lazyRouteComponent(() => import("./screens/closures/ClosureHistory")),
  beforeLoad: manager,
});
const reportsRoute = createRoute({ getParentRoute, path: "/reports", component: dashboards.reports });
const discrepancyRoute = createRoute({
  getParentRoute,
  path: "/discrepancy-report",
  component: lazyRouteComponent(() => import("./screens/reports/DiscrepancyReport")),
  beforeLoad: manager,
});
const cashMovementsRoute = createRoute({
  getParentRoute,
  path: "/cash-movements",
  component: lazyRouteComponent(() => import("./screens/reports/CashMovements")),
});
const bankSyncRoute = createRoute({
  getParentRoute,
  path: "/reports/bank-sync",
  component: lazyRouteComponent(() => import("./screens/bank/BankSync")),
  beforeLoad: manager,
  loader: ({ context }) => context.queryClient.ensureQueryData(bankSettingsQuery),
});
const bankTransactionsRoute = createRoute({
  getParentRoute,
  path: "/reports/bank-transactions",
  component: lazyRouteComponent(() => import("./screens/bank/BankTransactions")),
  beforeLoad: manager,
});
const customersRoute = createRoute({
  getParentRoute,
  path: "/customers",
  component: lazyRouteComponent(() => import("./screens/customers/Customers")),
});
const customerDetailRoute = createRoute({
  getParentRoute,
  path: "/customers/$customerId",
  component: lazyRouteComponent(() => import("./screens/customers/CustomerDetail")),
  params: idParam("customerId", CustomerIdSchema),
  loader: async ({ context, params: { customerId } }) => {
    const qc = context.queryClient;
    const customer = await qc.ensureQueryData(customerQuery(customerId));
    if (customer === null) throw notFound();
    await Promise.all([
      qc.ensureQueryData(customerRecentSalesQuery(customerId)),
      qc.ensureQueryData(customerNotesQuery(customerId)),
      qc.ensureQueryData(customerCreditTransactionsQuery(customerId)),
    ]);
  },
});
const catalogRoute = createRoute({ getParentRoute, path: "/catalog", component: dashboards.catalog });
const productsRoute = createRoute({
  getParentRoute,
  path: "/catalog/products",
  beforeLoad: manager,
  component: lazyRouteComponent(() => import("./screens/catalog/ProductList")),
});
const productDetailRoute = createRoute({
  getParentRoute,
  path: "/catalog/products/$productId",
  component: lazyRouteComponent(() => import("./screens/catalog/ProductDetail")),
  beforeLoad: manager,
  params: idParam("productId", ProductIdSchema),
  loader: async ({ context, params: { productId } }) => {
    const qc = context.queryClient;
    const product = await qc.ensureQueryData(productQuery(productId));
    if (product === null) throw notFound();
    await Promise.all([qc.ensureQueryData(taxesQuery), qc.ensureQueryData(categoriesQuery)]);
  },
});
const productEditRoute = createRoute({
  getParentRoute,
  path: "/catalog/products/$productId/edit",
  component: lazyRouteComponent(() => import("./screens/catalog/ProductEdit")),
  beforeLoad: manager,
  params: idParam("productId", ProductIdSchema),
  loader: async ({ context, params: { productId } }) => {
    const product = await context.queryClient.ensureQueryData(productQuery(productId));
    if (product === null) throw notFound();
    return { product };
  },
});
const newProductRoute = createRoute({
  getParentRoute,
  path: "/catalog/products/new",
  beforeLoad: manager,
  component: dashboards.newProduct,
});
const newGoodsRoute = createRoute({
  getParentRoute,
  path: "/catalog/products/new/goods",
  beforeLoad: manager,
  component: lazyRouteComponent(() => import("./screens/catalog/NewGoods")),
});
const newServiceRoute = createRoute({
  getParentRoute,
  path: "/catalog/products/new/service",
  beforeLoad: manager,
  component: lazyRouteComponent(() => import("./screens/catalog/NewService")),
});
const newVoucherRoute = createRoute({
  getParentRoute,
  path: "/catalog/products/new/voucher",
  beforeLoad: manager,
  component: lazyRouteComponent(() => import("./screens/catalog/NewVoucher")),
});
const categoriesRoute = createRoute({
  getParentRoute,
  path: "/catalog/categories",
  beforeLoad: manager,
  component: lazyRouteComponent(() => import("./screens/catalog/Categories")),
});
const vouchersRoute = createRoute({
  getParentRoute,
  path: "/catalog/vouchers",
  component: lazyRouteComponent(() => import("./screens/vouchers/Vouchers")),
  beforeLoad: manager,
});
const voucherDetailRoute = createRoute({
  getParentRoute,
  path: "/catalog/vouchers/$voucherId",
  component: lazyRouteComponent(() => import("./screens/vouchers/VoucherDetail")),
  beforeLoad: manager,
  params: idParam("voucherId", VoucherIdSchema),
  loader: async ({ params: { voucherId } }) => {
    const voucher = await findVoucherDetail(voucherId);
    if (voucher === null) throw notFound();
    return { voucher };
  },
});
const personalRoute = createRoute({ getParentRoute, path: "/personal", component: dashboards.personal });
const usersRoute = createRoute({
  getParentRoute,
  path: "/users",
  component: lazyRouteComponent(() => import("./screens/staff/Users")),
  beforeLoad: manager,
  loader: ({ context }) => context.queryClient.ensureQueryData(usersQuery),
});
const userDetailRoute = createRoute({
  getParentRoute,
  path: "/users/$userId",
  component: lazyRouteComponent(() => import("./screens/staff/UserDetail")),
  beforeLoad: manager,
  params: idParam("userId", UserIdSchema),
  loader: async ({ context, params: { userId } }) => {
    const users = await context.queryClient.ensureQueryData(usersQuery);
    const user = users.find((u) => u.id === userId);
    if (!user) throw notFound();
    const page = await plain(
      commands.searchClosures({ query: null, dateFrom: null, dateTo: null, cashier: user.id }, null, 5),
      ClosurePageSchema,
      "Validation error: ",
    );
    return { user, recentClosures: page.items };
  },
});

const settingsRoute = createRoute({
  getParentRoute,
  path: "/settings",
  beforeLoad: manager,
  component: Outlet,
});
const getSettingsRoute = () => settingsRoute;
const settingsChildren = [
  createRoute({ getParentRoute: getSettingsRoute, path: "/", component: dashboards.settings }),
  createRoute({
    getParentRoute: getSettingsRoute,
    path: "/company",
    component: lazyRouteComponent(() => import("./screens/settings/Company")),
  }),
  createRoute({
    getParentRoute: getSettingsRoute,
    path: "/sequences",
    component: lazyRouteComponent(() => import("./screens/settings/Sequences")),
  }),
  createRoute({
    getParentRoute: getSettingsRoute,
    path: "/printer",
    component: lazyRouteComponent(() => import("./screens/settings/Printer")),
    beforeLoad: manager,
  }),
  createRoute({
    getParentRoute: getSettingsRoute,
    path: "/bank",
    component: lazyRouteComponent(() => import("./screens/settings/Bank")),
  }),
  createRoute({
    getParentRoute: getSettingsRoute,
    path: "/mollie",
    component: lazyRouteComponent(() => import("./screens/settings/Mollie")),
  }),
  createRoute({
    getParentRoute: getSettingsRoute,
    path: "/fiscal-periods",
    component: lazyRouteComponent(() => import("./screens/settings/FiscalPeriods")),
    loader: ({ context }) => context.queryClient.ensureQueryData(fiscalPeriodsQuery),
    pendingComponent: PagePending,
  }),
  createRoute({
    getParentRoute: getSettingsRoute,
    path: "/taxes",
    component: lazyRouteComponent(() => import("./screens/settings/Taxes")),
  }),
  createRoute({
    getParentRoute: getSettingsRoute,
    path: "/legal-documents",
    component: lazyRouteComponent(() => import("./screens/settings/LegalDocuments")),
    loader: ({ context }) => context.queryClient.ensureQueryData(legalDocumentsQuery),
  }),
  createRoute({
    getParentRoute: getSettingsRoute,
    path: "/backup",
    beforeLoad: manager,
    component: lazyRouteComponent(() => import("./screens/settings/Backup")),
  }),
  createRoute({
    getParentRoute: getSettingsRoute,
    path: "/audit",
    beforeLoad: manager,
    component: lazyRouteComponent(() => import("./screens/settings/Audit")),
  }),
] as const;

const routeTree = rootRoute.addChildren([
  homeRoute,
  loginRoute,
  onboardingRoute,
  profileRoute,
  registerRoute,
  salesRoute,
  saleDetailRoute,
  taxReportRoute,
  closuresRoute,
  closureDetailRoute,
  closureHistoryRoute,
  reportsRoute,
  discrepancyRoute,
  cashMovementsRoute,
  bankSyncRoute,
  bankTransactionsRoute,
  customersRoute,
  customerDetailRoute,
  catalogRoute,
  productsRoute,
  productDetailRoute,
  productEditRoute,
  newProductRoute,
  newGoodsRoute,
  newServiceRoute,
  newVoucherRoute,
  categoriesRoute,
  vouchersRoute,
  voucherDetailRoute,
  personalRoute,
  usersRoute,
  userDetailRoute,
  settingsRoute.addChildren(settingsChildren),
]);

declare module "@tanstack/react-router" {
  interface Register {
    router: ReturnType<typeof makeRouter>;
  }
}

export function makeRouter(queryClient: QueryClient) {
  const router = createRouter({
    routeTree,
    context: { queryClient },
    scrollRestoration: true,
    defaultPreload: "intent",
    defaultNotFoundComponent: NotFound,
    defaultErrorComponent: RouteError,
  });
  // The login screen takes the first screen's tiles down itself; a first screen of any other
  // route (the wizard, the setup status's error), or the login route's own error, does it once
  // drawn.
  router.subscribe("onRendered", ({ toLocation }) => {
    if (toLocation.pathname !== "/login" || router.state.matches.some((m) => m.status === "error"))
      takeFirstScreen(document);
  });
  return router;
}

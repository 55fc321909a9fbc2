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
import { activeClosureQuery, getXReportSummary } from "./commands/closures";
import { customerQuery } from "./commands/customer";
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
import { saleDetailQuery, searchSales } from "./commands/sales";
import { bankSettingsQuery } from "./commands/settings";
import { taxesQuery } from "./commands/taxes";
import { usersQuery } from "./commands/users";
import { findVoucherDetail } from "./commands/vouchers";
import { getCustomerCreditTransactions, getCustomerNotes } from "./commands/customer";
import { commands } from "./bindings";
import { ClosurePageSchema } from "./commands/closures";
import { useAuthStore } from "./stores/auth";
import { requireManager, rootGuard } from "./shell/guards";
import { PagePending } from "./shell/PageCard";
import { RootLayout } from "./shell/RootLayout";
import { LoginPending } from "./routes/LoginPending";

export type RouterContext = { queryClient: QueryClient };

const pending = lazyRouteComponent(() => import("./routes/pending"));
const dashboards = {
  home: lazyRouteComponent(() => import("./routes/dashboards"), "HomeDashboard"),
  personal: lazyRouteComponent(() => import("./routes/dashboards"), "PersonalDashboard"),
  settings: lazyRouteComponent(() => import("./routes/dashboards"), "SettingsDashboard"),
  reports: lazyRouteComponent(() => import("./routes/dashboards"), "ReportsDashboard"),
  catalog: lazyRouteComponent(() => import("./routes/dashboards"), "CatalogDashboard"),
  newProduct: lazyRouteComponent(() => import("./routes/dashboards"), "NewProductDashboard"),
};

/** An id in a path is checked before anything is loaded; a malformed one is simply not found. */
function checkedId<S extends z.ZodType>(schema: S, value: string): z.output<S> {
  const parsed = schema.safeParse(value);
  if (!parsed.success) throw notFound();
  return parsed.data;
}

const rootRoute = createRootRouteWithContext<RouterContext>()({
  beforeLoad: ({ location }) => rootGuard(location.pathname),
  component: RootLayout,
});

const manager = () => requireManager();

const r = (path: string, options: Record<string, unknown> = {}) =>
  createRoute({ getParentRoute: () => rootRoute, path, component: pending, ...options });

const homeRoute = r("/", { component: dashboards.home });
const loginRoute = r("/login", {
  beforeLoad: () => {
    if (useAuthStore.getState().isAuthenticated) throw redirect({ to: "/", replace: true });
  },
  // A list already cached is shown at once and read again behind it, so staff added since
  // the last visit get their tile.
  loader: ({ context }: { context: RouterContext }) =>
    context.queryClient.ensureQueryData({ ...usersQuery, revalidateIfStale: true }),
  pendingComponent: LoginPending,
  component: lazyRouteComponent(() => import("./routes/login")),
});
const onboardingRoute = r("/onboarding", { component: lazyRouteComponent(() => import("./routes/onboarding")) });
const profileRoute = r("/profile", {
  component: lazyRouteComponent(() => import("./screens/profile/Profile")),
  beforeLoad: () => {
    if (!useAuthStore.getState().user) throw redirect({ to: "/", replace: true });
  },
});
const registerRoute = r("/register", {
  loader: async ({ context }: { context: RouterContext }) => {
    const active = await context.queryClient.ensureQueryData(activeClosureQuery);
    if (active === null) throw redirect({ to: "/closures", replace: true });
  },
  pendingComponent: PagePending,
});
const salesRoute = r("/sales", {
  loader: ({ context }: { context: RouterContext }) => context.queryClient.ensureQueryData(activeClosureQuery),
});
const saleDetailRoute = r("/sales/$saleId", {
  loader: async ({ context, params }: { context: RouterContext; params: { saleId: string } }) => {
    const saleId = checkedId(SaleIdSchema, params.saleId);
    const sale = await context.queryClient.ensureQueryData(saleDetailQuery(saleId));
    if (sale === null) throw notFound();
    await context.queryClient.ensureQueryData(activeClosureQuery);
    return { saleId };
  },
});
const taxReportRoute = r("/tax-report", { beforeLoad: manager });
const closuresRoute = r("/closures", {
  loader: ({ context }: { context: RouterContext }) =>
    Promise.all([
      context.queryClient.ensureQueryData(activeClosureQuery),
      context.queryClient.ensureQueryData(fiscalPeriodsQuery),
    ]),
  pendingComponent: PagePending,
});
const closureDetailRoute = r("/closures/$closureId", {
  loader: async ({ params }: { params: { closureId: string } }) => {
    const closureId = checkedId(ClosureIdSchema, params.closureId);
    const summary = await getXReportSummary(closureId);
    if (summary === null) throw notFound();
    return { summary };
  },
});
const closureHistoryRoute = r("/closure-history", { beforeLoad: manager });
const reportsRoute = r("/reports", { component: dashboards.reports });
const discrepancyRoute = r("/discrepancy-report", { beforeLoad: manager });
const cashMovementsRoute = r("/cash-movements");
const bankSyncRoute = r("/reports/bank-sync", {
  beforeLoad: manager,
  loader: ({ context }: { context: RouterContext }) => context.queryClient.ensureQueryData(bankSettingsQuery),
});
const bankTransactionsRoute = r("/reports/bank-transactions", { beforeLoad: manager });
const customersRoute = r("/customers");
const customerDetailRoute = r("/customers/$customerId", {
  loader: async ({ context, params }: { context: RouterContext; params: { customerId: string } }) => {
    const qc = context.queryClient;
    const customerId = checkedId(CustomerIdSchema, params.customerId);
    const customer = await qc.ensureQueryData(customerQuery(customerId));
    if (customer === null) throw notFound();
    await Promise.all([
      qc.ensureQueryData({
        queryKey: ["sales", "recent", customerId],
        queryFn: () =>
          searchSales({ query: null, dateFrom: null, dateTo: null, cashier: null, customer: customerId }, null, 10),
      }),
      qc.ensureQueryData({ queryKey: ["customerNotes", customerId], queryFn: () => getCustomerNotes(customerId) }),
      qc.ensureQueryData({
        queryKey: ["customerCreditTransactions", customerId],
        queryFn: () => getCustomerCreditTransactions(customerId),
      }),
    ]);
  },
});
const catalogRoute = r("/catalog", { component: dashboards.catalog });
const productsRoute = r("/catalog/products", { beforeLoad: manager, component: lazyRouteComponent(() => import("./screens/catalog/ProductList")) });
const productDetailRoute = r("/catalog/products/$productId", {
  component: lazyRouteComponent(() => import("./screens/catalog/ProductDetail")),
  beforeLoad: manager,
  loader: async ({ context, params }: { context: RouterContext; params: { productId: string } }) => {
    const qc = context.queryClient;
    const productId = checkedId(ProductIdSchema, params.productId);
    const product = await qc.ensureQueryData(productQuery(productId));
    if (product === null) throw notFound();
    await Promise.all([qc.ensureQueryData(taxesQuery), qc.ensureQueryData(categoriesQuery)]);
  },
});
const productEditRoute = r("/catalog/products/$productId/edit", {
  component: lazyRouteComponent(() => import("./screens/catalog/ProductEdit")),
  beforeLoad: manager,
  loader: async ({ context, params }: { context: RouterContext; params: { productId: string } }) => {
    const productId = checkedId(ProductIdSchema, params.productId);
    const product = await context.queryClient.ensureQueryData(productQuery(productId));
    if (product === null) throw notFound();
    return { product };
  },
});
const newProductRoute = r("/catalog/products/new", { beforeLoad: manager, component: dashboards.newProduct });
const newGoodsRoute = r("/catalog/products/new/goods", { beforeLoad: manager, component: lazyRouteComponent(() => import("./screens/catalog/NewGoods")) });
const newServiceRoute = r("/catalog/products/new/service", { beforeLoad: manager, component: lazyRouteComponent(() => import("./screens/catalog/NewService")) });
const newVoucherRoute = r("/catalog/products/new/voucher", { beforeLoad: manager, component: lazyRouteComponent(() => import("./screens/catalog/NewVoucher")) });
const categoriesRoute = r("/catalog/categories", { beforeLoad: manager, component: lazyRouteComponent(() => import("./screens/catalog/Categories")) });
const vouchersRoute = r("/catalog/vouchers", { beforeLoad: manager });
const voucherDetailRoute = r("/catalog/vouchers/$voucherId", {
  beforeLoad: manager,
  loader: async ({ params }: { params: { voucherId: string } }) => {
    const voucherId = checkedId(VoucherIdSchema, params.voucherId);
    const voucher = await findVoucherDetail(voucherId);
    if (voucher === null) throw notFound();
    return { voucher };
  },
});
const personalRoute = r("/personal", { component: dashboards.personal });
const usersRoute = r("/users", {
  component: lazyRouteComponent(() => import("./screens/staff/Users")),
  beforeLoad: manager,
  loader: ({ context }: { context: RouterContext }) => context.queryClient.ensureQueryData(usersQuery),
});
const userDetailRoute = r("/users/$userId", {
  component: lazyRouteComponent(() => import("./screens/staff/UserDetail")),
  beforeLoad: manager,
  loader: async ({ context, params }: { context: RouterContext; params: { userId: string } }) => {
    const userId = checkedId(UserIdSchema, params.userId);
    const users = await context.queryClient.ensureQueryData(usersQuery);
    const user = users.find((u) => u.id === userId);
    if (!user) throw notFound();
    const page = await commands.searchClosures({ query: null, dateFrom: null, dateTo: null, cashier: user.id }, null, 5);
    if (page.status === "error") throw new Error(page.error);
    const parsed = ClosurePageSchema.safeParse(page.data);
    if (!parsed.success) throw new Error(`Validation error: ${parsed.error.message}`);
    return { user, recentClosures: parsed.data.items };
  },
});

const settingsRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: "/settings",
  beforeLoad: manager,
  component: Outlet,
});
const s = (path: string, options: Record<string, unknown> = {}) =>
  createRoute({ getParentRoute: () => settingsRoute, path, component: pending, ...options });
const settingsIndexRoute = s("/", { component: dashboards.settings });
const settingsChildren = [
  settingsIndexRoute,
  s("/company"),
  s("/sequences"),
  s("/printer", { beforeLoad: manager }),
  s("/bank"),
  s("/mollie"),
  s("/fiscal-periods", {
    component: lazyRouteComponent(() => import("./screens/settings/FiscalPeriods")),
    loader: ({ context }: { context: RouterContext }) => context.queryClient.ensureQueryData(fiscalPeriodsQuery),
    pendingComponent: PagePending,
  }),
  s("/taxes", { component: lazyRouteComponent(() => import("./screens/settings/Taxes")) }),
  s("/legal-documents", {
    component: lazyRouteComponent(() => import("./screens/settings/LegalDocuments")),
    loader: ({ context }: { context: RouterContext }) => context.queryClient.ensureQueryData(legalDocumentsQuery),
  }),
  s("/backup", { beforeLoad: manager, component: lazyRouteComponent(() => import("./screens/settings/Backup")) }),
  s("/audit", { beforeLoad: manager, component: lazyRouteComponent(() => import("./screens/settings/Audit")) }),
];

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

export function makeRouter(queryClient: QueryClient) {
  return createRouter({
    routeTree,
    context: { queryClient },
    scrollRestoration: true,
    defaultPreload: "intent",
  });
}

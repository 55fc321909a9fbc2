import react from "@vitejs/plugin-react";
import type { Plugin } from "vite";
import { defineConfig } from "vitest/config";

// The page announces the application module and the shared modules it imports for early
// loading, so that they are fetched while the main module draws the first screen; they are run
// only when the main module imports the application. At low priority: read as they arrive,
// they held up the first screen's answers by about 2 % of the start.
function announceApplication(): Plugin {
  return {
    name: "announce-application",
    apply: "build",
    transformIndexHtml: {
      order: "post",
      handler(html, ctx) {
        const chunks = Object.values(ctx.bundle ?? {}).filter((c) => c.type === "chunk");
        const app = chunks.find((c) => c.facadeModuleId?.endsWith("/src/app.tsx"));
        if (app === undefined) return [];
        // The main module and what it imports are announced already.
        const files = [...app.imports, app.fileName].filter((file) => !html.includes(`/${file}"`));
        return files.map((file) => ({
          tag: "link",
          attrs: { rel: "modulepreload", crossorigin: true, fetchpriority: "low", href: `/${file}` },
          injectTo: "head" as const,
        }));
      },
    },
  };
}

// Shared modules every screen needs get chunks of their own; the application module imports them
// statically and the page announces them for early loading, while the screens stay separate
// chunks fetched on first use. The main module needs only its own small chunk before it draws
// the first screen; it runs the application after that.
const SHARED: { name: string; test: RegExp }[] = [
  // What the main module draws the first screen with; nothing in it may need the kit or React.
  { name: "start", test: /src[\\/](shell[\\/](firstScreen|display)|commands[\\/]logger|bindings)\.ts$/ },
  { name: "react", test: /node_modules[\\/](react|react-dom|scheduler)[\\/]/ },
  { name: "router", test: /node_modules[\\/]@tanstack[\\/](react-router|router-core|history|store|react-store)[\\/]/ },
  { name: "query", test: /node_modules[\\/]@tanstack[\\/](react-query|query-core)[\\/]/ },
  { name: "kit", test: /node_modules[\\/]@mantine[\\/]/ },
  { name: "icons", test: /node_modules[\\/]@tabler[\\/]/ },
  { name: "schemas", test: /node_modules[\\/]zod[\\/]|src[\\/]commands[\\/](schema|ids|wrap|assert)\.ts$/ },
  { name: "money", test: /node_modules[\\/](dinero\.js|@dinero\.js)[\\/]|src[\\/]commands[\\/](currency|numberText)\.ts$/ },
  { name: "dates", test: /node_modules[\\/]dayjs[\\/]/ },
  { name: "stores", test: /node_modules[\\/]zustand[\\/]|src[\\/]stores[\\/]/ },
  { name: "commands", test: /src[\\/]commands[\\/][A-Za-z]+\.ts$/ },
];

// The page is served from app://localhost/ and every route is a path of the page itself
// (/register, /catalog/products/new, ...), so asset addresses must be absolute from the
// origin's root; relative ones would resolve against the route.
export default defineConfig({
  base: "/",
  plugins: [react(), announceApplication()],
  build: {
    outDir: "dist",
    emptyOutDir: true,
    // Every script is listed by its hash in the page's security policy, so nothing may be
    // inlined into index.html, and images stay files instead of data: addresses.
    assetsInlineLimit: 0,
    cssCodeSplit: false,
    modulePreload: { polyfill: false },
    chunkSizeWarningLimit: 1500,
    rolldownOptions: {
      output: {
        codeSplitting: {
          groups: SHARED.map((g, i) => ({ ...g, priority: SHARED.length - i })),
        },
      },
    },
  },
  test: {
    include: ["src/**/*.test.{ts,tsx}"],
    environment: "node",
    env: { TZ: "Europe/Prague" },
    setupFiles: ["src/testSetup.ts"],
    // The component tests mount the whole shell; on a machine busy with builds they take well
    // over the default five seconds without anything being wrong.
    testTimeout: 60_000,
  },
});

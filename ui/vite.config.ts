import react from "@vitejs/plugin-react";
import { defineConfig } from "vitest/config";

// Shared modules every screen needs get chunks of their own; the main module imports them
// statically, so loading it fetches them all at once, while the screens stay separate chunks
// fetched on first use. The start page (start.ts) needs only its own small chunk before it
// draws; it loads the main module after that.
const SHARED: { name: string; test: RegExp }[] = [
  // What the start page draws its first screen with; nothing in it may need the kit or React.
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
  plugins: [react()],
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

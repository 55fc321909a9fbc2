import react from "@vitejs/plugin-react";
import { defineConfig } from "vitest/config";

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
  },
  test: {
    include: ["src/**/*.test.{ts,tsx}"],
    environment: "node",
  },
});

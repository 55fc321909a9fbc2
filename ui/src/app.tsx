import "./commands/zodConfig";
import "@mantine/core/styles.css";
import "@mantine/dates/styles.css";
import "@mantine/notifications/styles.css";
import "./index.css";
import { QueryClientProvider } from "@tanstack/react-query";
import { RouterProvider } from "@tanstack/react-router";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { mountTarget } from "./mount";
import { makeRouter } from "./router";
import { makeQueryClient } from "./shell/queryClient";

// The application itself, loaded by the main module (main.tsx) once the first screen is drawn.

const queryClient = makeQueryClient();
const router = makeRouter(queryClient);

const root = mountTarget(document);
if (root !== null) {
  createRoot(root).render(
    <StrictMode>
      <QueryClientProvider client={queryClient}>
        <RouterProvider router={router} />
      </QueryClientProvider>
    </StrictMode>,
  );
}

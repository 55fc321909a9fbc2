import { Card, Center, Loader, type CardProps } from "@mantine/core";
import type { ReactNode } from "react";

export const HEADER_HEIGHT = 60;
// The window below the header, less the page's padding. The header's height is the shell's own
// (it grows with the display scale, as the padding does), so nothing scrolls the page at any scale.
export const PAGE_HEIGHT = `calc(100vh - var(--app-shell-header-height, ${HEADER_HEIGHT}px) - 2 * var(--mantine-spacing-md))`;

export function PageCard({ children, ...rest }: CardProps & { children?: ReactNode }) {
  return (
    <Card
      withBorder
      shadow="sm"
      padding="md"
      h={PAGE_HEIGHT}
      style={{ display: "flex", flexDirection: "column" }}
      {...rest}
    >
      {children}
    </Card>
  );
}

export function PagePending() {
  return (
    <PageCard>
      <Center style={{ flex: 1 }}>
        <Loader />
      </Center>
    </PageCard>
  );
}

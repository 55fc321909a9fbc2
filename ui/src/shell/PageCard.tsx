import { Card, Center, Loader, type CardProps } from "@mantine/core";
import type { ReactNode } from "react";

export const HEADER_HEIGHT = 60;

export function PageCard({ children, ...rest }: CardProps & { children?: ReactNode }) {
  return (
    <Card
      withBorder
      shadow="sm"
      padding="md"
      h={`calc(100vh - ${HEADER_HEIGHT}px - 2 * var(--mantine-spacing-md))`}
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

import { Button, Center, Loader, Text } from "@mantine/core";
import type { ReactNode } from "react";

type Props = {
  loading: boolean;
  loadingMore: boolean;
  rowCount: number;
  hasMore: boolean;
  emptyText: string;
  onLoadMore: () => void;
  children: ReactNode;
};

/** The table of a paged list with its loader, empty text and "Načíst další" button. */
export function PagedList({ loading, loadingMore, rowCount, hasMore, emptyText, onLoadMore, children }: Props) {
  if (loading && rowCount === 0)
    return (
      <Center py="xl">
        <Loader />
      </Center>
    );
  if (rowCount === 0)
    return (
      <Text c="dimmed" ta="center" py="xl">
        {emptyText}
      </Text>
    );
  return (
    <>
      {children}
      {hasMore && (
        <Center mt="md">
          <Button variant="light" loading={loadingMore} onClick={onLoadMore}>
            Načíst další
          </Button>
        </Center>
      )}
    </>
  );
}

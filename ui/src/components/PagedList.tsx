import { Button, Card, Center, Loader, SimpleGrid, Table, Text, TextInput, type TextInputProps } from "@mantine/core";
import { IconSearch } from "@tabler/icons-react";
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

type PagedListState = { loading: boolean; loadingMore: boolean; rows: readonly unknown[]; nextCursor: string | null; loadMore: () => Promise<void> };

/** A paged list's table in its bordered card, scrolling sideways below `minWidth`. */
export function PagedTableCard({
  list,
  emptyText,
  minWidth,
  children,
}: {
  list: PagedListState;
  emptyText: string;
  minWidth: number;
  children: ReactNode;
}) {
  return (
    <Card withBorder>
      <PagedList
        loading={list.loading}
        loadingMore={list.loadingMore}
        rowCount={list.rows.length}
        hasMore={list.nextCursor !== null}
        emptyText={emptyText}
        onLoadMore={() => void list.loadMore()}
      >
        <Table.ScrollContainer minWidth={minWidth} type="native">
          {children}
        </Table.ScrollContainer>
      </PagedList>
    </Card>
  );
}

/** The filters of a list screen, side by side in a bordered card on medium and wider screens. */
export function FilterCard({ cols, children }: { cols: number; children: ReactNode }) {
  return (
    <Card withBorder>
      <SimpleGrid cols={{ base: 1, md: cols }}>{children}</SimpleGrid>
    </Card>
  );
}

/** A list's search field: every key is passed on; the search itself waits for typing to pause. */
export function SearchField({ onSearch, ...rest }: Omit<TextInputProps, "type" | "onChange"> & { onSearch: (text: string) => void }) {
  return <TextInput type="search" leftSection={<IconSearch size={16} />} onChange={(e) => onSearch(e.currentTarget.value)} {...rest} />;
}

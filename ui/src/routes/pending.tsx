import { Center, Loader } from "@mantine/core";
import { PageCard } from "../shell/PageCard";

// Stands in for a screen that is not part of this build yet; its route, guard and loader
// already work.
export default function PendingScreen() {
  return (
    <PageCard data-testid="screen-pending">
      <Center style={{ flex: 1 }}>
        <Loader type="dots" />
      </Center>
    </PageCard>
  );
}

import { Center, Loader } from "@mantine/core";

export function LoginPending() {
  return (
    <Center h="100vh">
      <Loader size="xl" />
    </Center>
  );
}

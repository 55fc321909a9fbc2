import { Text } from "@mantine/core";
import { useEffect, useState } from "react";
import { useFormatter } from "./LocaleProvider";

export function HeaderClock({ className }: { className?: string }) {
  const format = useFormatter();
  const [now, setNow] = useState(() => new Date());
  useEffect(() => {
    const timer = setInterval(() => setNow(new Date()), 1000);
    return () => clearInterval(timer);
  }, []);
  return (
    <Text c="dimmed" fw={500} className={className} data-testid="header-clock">
      {format.dateTime(now)}
    </Text>
  );
}

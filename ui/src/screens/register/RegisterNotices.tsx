// What the register must tell whoever is at it beside the sale (card money no document holds, no
// document numbered until a manager's check): one line above the sale, whatever the count, so the
// totals and the buttons that finish and pay never leave the window. The line names the first
// notice; a press opens them all over the screen, which moves nothing.
import { Alert, Badge, Button, CloseButton, Group, Popover, ScrollArea, Stack, Text } from "@mantine/core";
import { IconAlertTriangle, IconCreditCardOff } from "@tabler/icons-react";
import { useQuery } from "@tanstack/react-query";
import { useRef, useState, type FocusEvent, type ReactNode } from "react";
import { unrecordedCardMoneyQuery } from "../../commands/mollie";
import { numberingNoticeQuery } from "../../commands/settings";
import { registerNoticeText } from "../settings/backupRules";
import { NOTICES_LINE } from "./registerLayout";
import { UNRECORDED_REREAD_MS, titleOf, UnrecordedItem } from "./UnrecordedCardMoney";

type Notice = {
  key: string;
  icon: ReactNode;
  /** Filled for what stops or still moves money, light for what waits on a manager. */
  filled: boolean;
  title: string;
  text: string;
  testId: string;
  state?: string;
  full: ReactNode;
};

const NUMBERING_TITLE = "Pokladna teď nevystaví žádný doklad";

export function useRegisterNotices(): Notice[] {
  const numbering = useQuery({ ...numberingNoticeQuery, staleTime: 0 }).data;
  const unrecorded = useQuery({
    ...unrecordedCardMoneyQuery,
    staleTime: 0,
    refetchInterval: UNRECORDED_REREAD_MS,
    refetchOnWindowFocus: "always",
  }).data;
  const notices: Notice[] = [];
  if (numbering) {
    const text = registerNoticeText(numbering);
    notices.push({
      key: "numbering",
      icon: <IconAlertTriangle />,
      filled: true,
      title: NUMBERING_TITLE,
      text,
      testId: "register-numbering-notice",
      full: (
        <Alert color="red" variant="filled" title={NUMBERING_TITLE} icon={<IconAlertTriangle />}>
          <Text size="sm">{text}</Text>
        </Alert>
      ),
    });
  }
  for (const item of unrecorded ?? []) {
    notices.push({
      key: item.attemptId,
      icon: <IconCreditCardOff />,
      filled: item.state === "OPEN",
      title: titleOf(item),
      text: item.message,
      testId: "unrecorded-card-money-item",
      state: item.state,
      full: <UnrecordedItem item={item} confirmable={false} />,
    });
  }
  return notices;
}

export function RegisterNotices({ notices }: { notices: readonly Notice[] }) {
  const [opened, setOpened] = useState(false);
  // Closed by the focus going elsewhere, the list leaves it there.
  const [returnFocus, setReturnFocus] = useState(true);
  const line = useRef<HTMLDivElement>(null);
  const list = useRef<HTMLDivElement>(null);
  // The list stands over the sale: once the focus has gone elsewhere (a scan hands it to the
  // product search, whose line must be seen), it closes.
  const closeWhenLeft = (e: FocusEvent) => {
    const to = e.relatedTarget;
    if (!(to instanceof Node) || line.current?.contains(to) || list.current?.contains(to)) return;
    setReturnFocus(false);
    setOpened(false);
  };
  const first = notices[0];
  if (!first) return null;
  const more = notices.length - 1;
  return (
    <Popover opened={opened} onChange={setOpened} position="bottom-start" width="target" trapFocus returnFocus={returnFocus} shadow="md" withinPortal>
      <Popover.Target>
        <Alert
          ref={line}
          color="red"
          variant={first.filled ? "filled" : "light"}
          h={NOTICES_LINE}
          py={0}
          pl="sm"
          pr={6}
          mb="xs"
          styles={{ wrapper: { alignItems: "center", height: "100%" }, body: { minWidth: 0 }, icon: { marginTop: 0 } }}
          icon={first.icon}
          data-testid="register-notices"
        >
          <Group wrap="nowrap" gap="sm" style={{ minWidth: 0 }}>
            {/* The whole text stays in the line; what does not fit ends in an ellipsis. */}
            <Text
              size="sm"
              truncate="end"
              style={{ flex: 1, minWidth: 0 }}
              title={`${first.title}: ${first.text}`}
              data-cut
              data-testid={first.testId}
              data-state={first.state}
            >
              <Text span fw={700} inherit>
                {first.title}:
              </Text>{" "}
              {first.text}
            </Text>
            {more > 0 && (
              <Badge color="gray" variant="white" c="dark" style={{ flex: "none" }} data-testid="register-notices-more">
                {`+${more}`}
              </Badge>
            )}
            <Button
              size="compact-sm"
              color="gray"
              variant="white"
              c="dark"
              style={{ flex: "none" }}
              aria-expanded={opened}
              onClick={() => {
                setReturnFocus(true);
                setOpened((o) => !o);
              }}
              data-testid="register-notices-open"
            >
              {opened ? "Skrýt" : more > 0 ? `Zobrazit vše (${notices.length})` : "Zobrazit"}
            </Button>
          </Group>
        </Alert>
      </Popover.Target>
      <Popover.Dropdown p="xs" aria-label="Upozornění pokladny" data-testid="register-notices-list" ref={list} onBlur={closeWhenLeft}>
        {/* The list itself takes the focus (and the arrows scroll it); Tab goes on to its close. */}
        <Group wrap="nowrap" align="flex-start" gap={4}>
          <ScrollArea.Autosize
            mah="60vh"
            type="auto"
            style={{ flex: 1, minWidth: 0 }}
            viewportProps={{ tabIndex: 0, role: "region", "aria-label": "Upozornění pokladny" }}
            data-testid="register-notices-scroll"
          >
            <Stack gap="xs">
              {notices.map((n) => (
                <div key={n.key}>{n.full}</div>
              ))}
            </Stack>
          </ScrollArea.Autosize>
          <CloseButton aria-label="Skrýt upozornění" onClick={() => setOpened(false)} data-testid="register-notices-close" />
        </Group>
      </Popover.Dropdown>
    </Popover>
  );
}

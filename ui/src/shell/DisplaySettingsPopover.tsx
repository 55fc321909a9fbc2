import {
  ActionIcon,
  Button,
  Group,
  Popover,
  SegmentedControl,
  Slider,
  Stack,
  Text,
  Tooltip,
  useComputedColorScheme,
  useMantineColorScheme,
  type MantineColorScheme,
} from "@mantine/core";
import { IconMoon, IconSun } from "@tabler/icons-react";
import { useState } from "react";
import { MAX_SCALE, MIN_SCALE, useUiSettingsStore } from "../stores/uiSettings";

const LABEL = "Nastavení zobrazení a velikosti";
const percent = (scale: number) => `${Math.round(scale * 100)} %`;
const PRESETS = [
  { label: "100%", value: 1 },
  { label: "120%", value: 1.2 },
  { label: "135% (2K)", value: 1.35 },
];

export function DisplaySettingsPopover() {
  const { colorScheme, setColorScheme } = useMantineColorScheme();
  const computed = useComputedColorScheme("light");
  const scale = useUiSettingsStore((s) => s.scale);
  const setScale = useUiSettingsStore((s) => s.setScale);
  const [opened, setOpened] = useState(false);

  // The tooltip gives way while the panel is open: it would stand over the panel's top.
  return (
    <Popover width={320} position="bottom-end" withArrow shadow="md" opened={opened} onChange={setOpened}>
      <Popover.Target>
        <Tooltip label={LABEL} disabled={opened}>
          <ActionIcon
            variant="default"
            size="lg"
            aria-label={LABEL}
            onClick={() => setOpened((o) => !o)}
            data-testid="display-settings"
          >
            {computed === "dark" ? <IconMoon size={18} /> : <IconSun size={18} />}
          </ActionIcon>
        </Tooltip>
      </Popover.Target>
      <Popover.Dropdown data-testid="display-settings-panel">
        <Stack gap="md">
          <Text fw={600}>Vzhled a velikost rozhraní</Text>
          <Stack gap={4}>
            <Text size="sm">Barevné téma</Text>
            <SegmentedControl
              fullWidth
              value={colorScheme}
              onChange={(v) => setColorScheme(v as MantineColorScheme)}
              data={[
                { label: "Světlé", value: "light" },
                { label: "Tmavé", value: "dark" },
                { label: "Auto", value: "auto" },
              ]}
            />
          </Stack>
          <Stack gap={4}>
            <Group justify="space-between">
              <Text size="sm">Velikost UI (Dotykový režim)</Text>
              <Text size="sm" fw={500} data-testid="scale-value">
                {percent(scale)}
              </Text>
            </Group>
            <Slider
              min={MIN_SCALE}
              max={MAX_SCALE}
              step={0.05}
              value={scale}
              onChange={setScale}
              label={percent}
              marks={[
                { value: 1, label: "100%" },
                { value: 1.2, label: "120%" },
                { value: 1.35, label: "135%" },
                { value: 1.5, label: "150%" },
              ]}
              // The last mark's label is centred on the slider's end; the margin keeps it inside the panel.
              mb="lg"
              mr="md"
              data-testid="scale-slider"
            />
          </Stack>
          <Stack gap={4}>
            <Text size="sm">Rychlé předvolby</Text>
            {/* Each preset is as wide as its label needs ("135% (2K)" is the longest); the row fills the rest. */}
            <Group gap="xs" wrap="nowrap">
              {PRESETS.map((p) => (
                <Button
                  key={p.label}
                  size="xs"
                  px="xs"
                  style={{ flex: "1 0 auto" }}
                  data-testid="scale-preset"
                  variant={Math.abs(scale - p.value) < 1e-9 ? "filled" : "default"}
                  onClick={() => setScale(p.value)}
                >
                  {p.label}
                </Button>
              ))}
            </Group>
          </Stack>
        </Stack>
      </Popover.Dropdown>
    </Popover>
  );
}

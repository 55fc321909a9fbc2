// The colours a category may have: the component kit's colour names, stored as these words, and
// the Czech words the shop reads for them.

export const CATEGORY_COLORS = [
  "red",
  "pink",
  "grape",
  "violet",
  "indigo",
  "blue",
  "cyan",
  "teal",
  "green",
  "lime",
  "yellow",
  "orange",
  "gray",
  "dark",
] as const;

type KitColor = (typeof CATEGORY_COLORS)[number];

/** The colours in the words the shop reads; the kit's names stay what is stored. */
export const CATEGORY_COLOR_LABELS: Record<KitColor, string> = {
  red: "červená",
  pink: "růžová",
  grape: "purpurová",
  violet: "fialová",
  indigo: "indigová",
  blue: "modrá",
  cyan: "azurová",
  teal: "modrozelená",
  green: "zelená",
  lime: "limetková",
  yellow: "žlutá",
  orange: "oranžová",
  gray: "šedá",
  dark: "tmavá",
};

export const CATEGORY_COLOR_OPTIONS = CATEGORY_COLORS.map((c) => ({ value: c, label: CATEGORY_COLOR_LABELS[c] }));

/** The kit's colour a stored word names, whatever its case ("YELLOW" is yellow), or null. */
export function kitColor(stored: string | null): KitColor | null {
  if (stored === null) return null;
  const word = stored.trim().toLowerCase();
  return CATEGORY_COLORS.find((c) => c === word) ?? null;
}

/** A stored colour in Czech; a word the kit does not know is shown as it was stored. */
export function colorLabel(stored: string): string {
  const known = kitColor(stored);
  return known === null ? stored : CATEGORY_COLOR_LABELS[known];
}

/**
 * The shades the page writes text in and fills buttons and badges with, light colour scheme:
 * the kit's 6 (text, filled, the error colour; gray 6 is the dimmed text), 7 (hover), 8 and 9
 * (a light badge's or alert's text on shade 1). The kit's own shades are too pale for a bright
 * shop: red text on white came to 3.3:1, green to 2.4:1, orange to 2.6:1, white on a blue button
 * to 3.6:1. These are darkened to at least 4.7:1 against white and the palette's shades 0 and 1
 * (the light backgrounds), keeping each colour's hue; a shade not listed stays the kit's, as do
 * the pale shades 0–5 the dark scheme writes its text in.
 *
 * Kept apart from the kit's theme so that the first screen, drawn before the kit is loaded,
 * writes the same colours.
 */
export const READABLE_SHADES = {
  gray: { 6: "#676d73" },
  red: { 6: "#b43b3b", 7: "#a63636", 8: "#973232", 9: "#902f2f" },
  pink: { 6: "#af3761", 7: "#a13359", 8: "#932e51", 9: "#8c2c4e" },
  grape: { 6: "#923aa9", 7: "#86359b", 8: "#7b318e", 9: "#752e87" },
  violet: { 6: "#6845d0", 7: "#603fbf", 8: "#573aaf", 9: "#5337a6" },
  indigo: { 6: "#3e5ac9", 7: "#3953b9", 8: "#344ca9", 9: "#3248a1" },
  blue: { 6: "#1967aa", 7: "#175f9c", 8: "#15578f", 9: "#145288" },
  cyan: { 6: "#0e7280", 7: "#0d6976", 8: "#0c606c", 9: "#0b5b66" },
  teal: { 6: "#0c7857", 7: "#0b6e50", 8: "#0a6549", 9: "#0a6046" },
  green: { 6: "#287937", 7: "#256f33", 8: "#22662e", 9: "#20612c" },
  lime: { 6: "#4d7712", 7: "#476d11", 8: "#41640f", 9: "#3e5f0e" },
  yellow: { 6: "#8e6403", 7: "#835c03", 8: "#775403", 9: "#725002" },
  orange: { 6: "#a2510d", 7: "#954b0c", 8: "#88440b", 9: "#82410a" },
} as const satisfies Record<string, Partial<Record<6 | 7 | 8 | 9, string>>>;

export type ReadableColor = keyof typeof READABLE_SHADES;

/**
 * A field's placeholder in the light scheme (a date range's "Datum od - do" is text drawn in the
 * field): the kit's pale gray 5 came to 2.1:1; it is written in the dimmed text's gray.
 */
export const LIGHT_PLACEHOLDER = "var(--mantine-color-gray-6)";

const SHADES = [6, 7, 8, 9] as const;

function shadesOf(name: ReadableColor): Partial<Record<6 | 7 | 8 | 9, string>> {
  return READABLE_SHADES[name];
}

const channels = (hex: string): number[] => {
  const n = Number.parseInt(hex.slice(1), 16);
  return [(n >> 16) & 255, (n >> 8) & 255, n & 255];
};

// The kit's darkening of a colour towards black (its dark scheme's light backgrounds).
function darkened(hex: string, by: number): string {
  const [r, g, b] = channels(hex).map((v) => Math.round(v * (1 - by)));
  return `rgba(${r}, ${g}, ${b}, 1)`;
}

// The kit's see-through colour (its outline buttons' hover).
function seeThrough(hex: string, alpha: number): string {
  return `rgba(${channels(hex).join(", ")}, ${alpha})`;
}

/**
 * The page root's variables of these shades, written as the kit's provider writes them: the
 * shades themselves; the dark scheme's light backgrounds, made from shade 9; the light scheme's
 * placeholder and its outline hover, made from shade 6.
 */
export function readableColorVariables(): { root: string; dark: string; light: string } {
  const names = Object.keys(READABLE_SHADES) as ReadableColor[];
  const root = names
    .flatMap((name) => SHADES.flatMap((i) => (shadesOf(name)[i] === undefined ? [] : [`--mantine-color-${name}-${i}: ${shadesOf(name)[i]};`])))
    .join("");
  const dark = names
    .flatMap((name) => {
      const nine = shadesOf(name)[9];
      return nine === undefined
        ? []
        : [`--mantine-color-${name}-light: ${darkened(nine, 0.5)};`, `--mantine-color-${name}-light-hover: ${darkened(nine, 0.3)};`];
    })
    .join("");
  const light = names
    .flatMap((name) => {
      const six = shadesOf(name)[6];
      return six === undefined ? [] : [`--mantine-color-${name}-outline-hover: ${seeThrough(six, 0.05)};`];
    })
    .join("");
  return { root, dark, light: `--mantine-color-placeholder: ${LIGHT_PLACEHOLDER};${light}` };
}

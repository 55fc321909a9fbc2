import {
  createTheme,
  DEFAULT_THEME,
  Modal,
  PasswordInput,
  type MantineColorsTuple,
  type MantineThemeColors,
} from "@mantine/core";
import { UI_FONT_FAMILY } from "./display";

/**
 * The shades the page writes text in and fills buttons and badges with, light colour scheme:
 * the kit's 6 (text, filled, the error colour; gray 6 is the dimmed text), 7 (hover), 8 and 9
 * (a light badge's or alert's text on shade 1). The kit's own shades are too pale for a bright
 * shop: red text on white came to 3.3:1, green to 2.4:1, orange to 2.6:1, white on a blue button
 * to 3.6:1. These are darkened to at least 4.7:1 against white and the palette's shades 0 and 1
 * (the light backgrounds), keeping each colour's hue; the pale shades 0–5, which the dark scheme
 * writes its text in, stay the kit's.
 */
export const READABLE_SHADES = {
  gray: ["#676d73", "#495057", "#343a40", "#212529"],
  red: ["#b43b3b", "#a63636", "#973232", "#902f2f"],
  pink: ["#af3761", "#a13359", "#932e51", "#8c2c4e"],
  grape: ["#923aa9", "#86359b", "#7b318e", "#752e87"],
  violet: ["#6845d0", "#603fbf", "#573aaf", "#5337a6"],
  indigo: ["#3e5ac9", "#3953b9", "#344ca9", "#3248a1"],
  blue: ["#1967aa", "#175f9c", "#15578f", "#145288"],
  cyan: ["#0e7280", "#0d6976", "#0c606c", "#0b5b66"],
  teal: ["#0c7857", "#0b6e50", "#0a6549", "#0a6046"],
  green: ["#287937", "#256f33", "#22662e", "#20612c"],
  lime: ["#4d7712", "#476d11", "#41640f", "#3e5f0e"],
  yellow: ["#8e6403", "#835c03", "#775403", "#725002"],
  orange: ["#a2510d", "#954b0c", "#88440b", "#82410a"],
} as const satisfies Record<string, readonly [string, string, string, string]>;

export const readableColors: Partial<MantineThemeColors> = Object.fromEntries(
  Object.entries(READABLE_SHADES).map(([name, dark]) => [
    name,
    [...DEFAULT_THEME.colors[name].slice(0, 6), ...dark] as unknown as MantineColorsTuple,
  ]),
);

/**
 * The kit's theme of the whole page, at the display settings' scale. The kit names some of its
 * own controls in English ("Toggle password visibility") or not at all (a dialog's ×): a screen
 * reader at a Czech register reads them in Czech.
 */
export function appTheme(scale: number) {
  return createTheme({
    defaultRadius: "sm",
    scale,
    fontFamily: UI_FONT_FAMILY,
    headings: { fontFamily: UI_FONT_FAMILY },
    colors: readableColors,
    components: {
      PasswordInput: PasswordInput.extend({
        defaultProps: { visibilityToggleButtonProps: { "aria-label": "Zobrazit nebo skrýt PIN" } },
      }),
      Modal: Modal.extend({ defaultProps: { closeButtonProps: { "aria-label": "Zavřít" } } }),
    },
  });
}

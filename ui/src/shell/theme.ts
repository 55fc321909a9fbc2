import { createTheme } from "@mantine/core";
import { UI_FONT_FAMILY } from "./display";

/** The kit's theme of the whole page, at the display settings' scale. */
export function appTheme(scale: number) {
  return createTheme({ defaultRadius: "sm", scale, fontFamily: UI_FONT_FAMILY, headings: { fontFamily: UI_FONT_FAMILY } });
}

import { createTheme, Modal, PasswordInput } from "@mantine/core";
import { UI_FONT_FAMILY } from "./display";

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
    components: {
      PasswordInput: PasswordInput.extend({
        defaultProps: { visibilityToggleButtonProps: { "aria-label": "Zobrazit nebo skrýt PIN" } },
      }),
      Modal: Modal.extend({ defaultProps: { closeButtonProps: { "aria-label": "Zavřít" } } }),
    },
  });
}

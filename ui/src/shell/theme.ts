import {
  createTheme,
  type CSSVariablesResolver,
  DEFAULT_THEME,
  Modal,
  PasswordInput,
  type MantineColorsTuple,
  type MantineThemeColors,
} from "@mantine/core";
import { UI_FONT_FAMILY } from "./display";
import { DIALOG_ASKED } from "./dialogs";
import { returnFocusAfterDialog } from "./focusReturn";
import { LIGHT_PLACEHOLDER, READABLE_SHADES } from "./palette";

export { READABLE_SHADES };

/** The kit's palettes with the shades of READABLE_SHADES in place of its own. */
export const readableColors: Partial<MantineThemeColors> = Object.fromEntries(
  Object.entries(READABLE_SHADES).map(([name, dark]) => {
    const shades: string[] = [...DEFAULT_THEME.colors[name]];
    for (const [i, hex] of Object.entries(dark)) shades[Number(i)] = hex;
    return [name, shades as unknown as MantineColorsTuple];
  }),
);

/** The kit's variables that no palette shade reaches; passed to the kit's provider with the theme. */
export const readableVariables: CSSVariablesResolver = () => ({
  variables: {},
  light: { "--mantine-color-placeholder": LIGHT_PLACEHOLDER },
  dark: {},
});

/**
 * The kit's theme of the whole page, at the display settings' scale. The kit names some of its
 * own controls in English ("Toggle password visibility") or not at all (a dialog's ×, a field's
 * clearing ×): a screen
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
      // A dialog that closes hands the focus back where the person was.
      // It counts as open from the moment it is asked for (see dialogs.ts).
      Modal: Modal.extend({
        defaultProps: { closeButtonProps: { "aria-label": "Zavřít" }, onExitTransitionEnd: returnFocusAfterDialog },
        classNames: (_theme, props) => (props.opened ? { root: DIALOG_ASKED } : {}),
      }),
      // The × that empties a clearable select or date field.
      InputClearButton: { defaultProps: { "aria-label": "Vymazat" } },
    },
  });
}

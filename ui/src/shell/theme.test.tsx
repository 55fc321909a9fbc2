// @vitest-environment happy-dom
// The kit's own controls are named in Czech on every screen: the PIN field's eye and a dialog's ×;
// every colour's text and filled shades read at AA.
import { DEFAULT_THEME, MantineProvider, Modal, PasswordInput, Select } from "@mantine/core";
import { render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { appTheme, READABLE_SHADES } from "./theme";

describe("the kit's controls under the page's theme", () => {
  it("name the PIN field's eye, a dialog's close button and a field's clearing × in Czech", () => {
    render(
      <MantineProvider theme={appTheme(1)}>
        <PasswordInput label="Zadejte PIN kód" />
        <Select label="Pokladní" data={["Jana"]} value="Jana" clearable />
        <Modal opened onClose={() => undefined} title="Výběr zákazníka" transitionProps={{ duration: 0 }}>
          obsah
        </Modal>
      </MantineProvider>,
    );
    expect(screen.getByRole("button", { name: "Zobrazit nebo skrýt PIN", hidden: true })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Zavřít" })).toBeTruthy();
    expect(document.querySelector(".mantine-InputClearButton-root")?.getAttribute("aria-label")).toBe("Vymazat");
    expect(document.body.innerHTML).not.toContain("Toggle password visibility");
  });
});

// WCAG's relative luminance and contrast ratio.
function luminance(hex: string): number {
  const n = Number.parseInt(hex.slice(1), 16);
  const [r, g, b] = [(n >> 16) & 255, (n >> 8) & 255, n & 255].map((v) => {
    const c = v / 255;
    return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}
function contrast(a: string, b: string): number {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

describe("the page's colours", () => {
  const colors = appTheme(1).colors ?? {};
  const shadesOf = (name: string): readonly string[] => colors[name] ?? [];
  const names = Object.keys(READABLE_SHADES);

  it.each(names)("%s: text, filled and light-variant shades read at AA on the light backgrounds", (name) => {
    const shades = shadesOf(name);
    expect(shades).toHaveLength(10);
    for (const text of [6, 7, 8, 9]) {
      for (const background of ["#ffffff", shades[0], shades[1]]) {
        expect(contrast(shades[text], background), `${name}.${text} on ${background}`).toBeGreaterThanOrEqual(4.5);
      }
    }
    // Each shade at least as dark as the one before it: a hover never lightens a filled button.
    for (let i = 7; i <= 9; i++) expect(luminance(shades[i])).toBeLessThanOrEqual(luminance(shades[i - 1]));
  });

  it("covers every colour the kit offers but its own dark one", () => {
    expect(new Set(names)).toEqual(new Set(Object.keys(DEFAULT_THEME.colors).filter((c) => c !== "dark")));
  });

  it("keeps the pale shades the dark scheme writes in", () => {
    for (const name of names) expect(shadesOf(name).slice(0, 6)).toEqual(DEFAULT_THEME.colors[name].slice(0, 6));
  });
});

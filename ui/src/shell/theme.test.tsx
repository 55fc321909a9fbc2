// @vitest-environment happy-dom
// The kit's own controls are named in Czech on every screen: the PIN field's eye and a dialog's ×.
import { MantineProvider, Modal, PasswordInput } from "@mantine/core";
import { render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { appTheme } from "./theme";

describe("the kit's controls under the page's theme", () => {
  it("name the PIN field's eye and a dialog's close button in Czech", () => {
    render(
      <MantineProvider theme={appTheme(1)}>
        <PasswordInput label="Zadejte PIN kód" />
        <Modal opened onClose={() => undefined} title="Výběr zákazníka" transitionProps={{ duration: 0 }}>
          obsah
        </Modal>
      </MantineProvider>,
    );
    expect(screen.getByRole("button", { name: "Zobrazit nebo skrýt PIN", hidden: true })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Zavřít" })).toBeTruthy();
    expect(document.body.innerHTML).not.toContain("Toggle password visibility");
  });
});

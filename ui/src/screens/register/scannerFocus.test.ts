// @vitest-environment happy-dom
// The focus goes back to the product search with its text selected, once no dialog is open.
import { afterEach, describe, expect, it } from "vitest";
import { focusProductSearch, keepScannerInSearch } from "./scannerFocus";

const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));

function page(withModal: boolean) {
  document.body.innerHTML = `<button id="other">Přidat</button>
    <input data-testid="product-search-input" value="8591234567890" />
    ${withModal ? '<div class="mantine-Modal-content"><input id="in-modal" /></div>' : ""}`;
  const search = document.querySelector<HTMLInputElement>('[data-testid="product-search-input"]')!;
  return { search, selected: () => search.value.slice(search.selectionStart ?? 0, search.selectionEnd ?? 0) };
}

afterEach(() => {
  document.body.innerHTML = "";
});

describe("the scanner's field", () => {
  it("takes the focus with its last code selected, so the next scan replaces it", () => {
    const { search, selected } = page(false);
    document.getElementById("other")!.focus();
    focusProductSearch();
    expect(document.activeElement).toBe(search);
    expect(selected()).toBe("8591234567890");
  });

  it("waits for a closing dialog to leave, and leaves a dialog that stays open alone", async () => {
    const { search } = page(true);
    const inModal = document.getElementById("in-modal")!;
    inModal.focus();
    focusProductSearch();
    await frame();
    expect(document.activeElement).toBe(inModal);
    document.querySelector(".mantine-Modal-content")!.remove();
    for (let i = 0; i < 3; i++) await frame();
    expect(document.activeElement).toBe(search);

    const again = page(true);
    document.getElementById("in-modal")!.focus();
    focusProductSearch();
    for (let i = 0; i < 15; i++) await frame();
    expect(document.activeElement).not.toBe(again.search);
  });
});

describe("after a click on the cart", () => {
  it("brings the focus back to the search, but leaves a scan already typed there as it is", () => {
    const { search, selected } = page(false);
    document.getElementById("other")!.focus();
    keepScannerInSearch();
    expect(document.activeElement).toBe(search);
    expect(selected()).toBe("8591234567890");

    // The scanner began the next code before the cart's answer came.
    search.value = "859";
    search.setSelectionRange(3, 3);
    keepScannerInSearch();
    expect(document.activeElement).toBe(search);
    expect(search.selectionStart).toBe(3);
    expect(selected()).toBe("");
  });
});

// What the component kit asks of a browser and the test DOM lacks: media queries, element sizes
// and the web-font events a growing text area listens to. Component tests call this once before
// mounting anything.
export function provideKitDom(): void {
  Object.defineProperty(navigator, "languages", { value: ["cs-CZ"], configurable: true });
  window.matchMedia ??= ((query: string) => ({
    matches: false,
    media: query,
    onchange: null,
    addListener: () => {},
    removeListener: () => {},
    addEventListener: () => {},
    removeEventListener: () => {},
    dispatchEvent: () => false,
  })) as unknown as typeof window.matchMedia;
  (globalThis as unknown as { ResizeObserver: unknown }).ResizeObserver ??= class {
    observe() {}
    unobserve() {}
    disconnect() {}
  };
  const fonts = (document as unknown as { fonts?: EventTarget }).fonts;
  if (!fonts || typeof fonts.addEventListener !== "function")
    Object.defineProperty(document, "fonts", { value: new EventTarget(), configurable: true });
}

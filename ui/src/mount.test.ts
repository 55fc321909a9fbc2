import { describe, expect, it } from "vitest";
import { mountTarget, ROOT_ID, type MountDocument } from "./mount";

type Elements = Partial<Record<string, { children: number }>>;

function fakeDocument(elements: Elements): MountDocument & {
  asked: string[];
} {
  const asked: string[] = [];
  return {
    asked,
    getElementById(id: string) {
      asked.push(id);
      const el = elements[id];
      return el ? { children: el.children, hasChildNodes: () => el.children > 0 } : null;
    },
  };
}

describe("mountTarget", () => {
  it.each<{ name: string; elements: Elements; mounts: boolean }>([
    { name: "an empty root is used", elements: { root: { children: 0 } }, mounts: true },
    { name: "a root that already holds markup is refused", elements: { root: { children: 1 } }, mounts: false },
    { name: "a page without a root gives nothing", elements: { app: { children: 0 } }, mounts: false },
  ])("$name", ({ elements, mounts }) => {
    const doc = fakeDocument(elements);
    const target = mountTarget(doc);
    expect(target !== null).toBe(mounts);
    expect(doc.asked).toEqual([ROOT_ID]);
  });

  it("hands back the root element itself", () => {
    const root = { hasChildNodes: () => false };
    expect(mountTarget({ getElementById: (id) => (id === "root" ? root : null) })).toBe(root);
  });
});

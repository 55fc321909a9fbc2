// The page is mounted once. If the root element already holds markup (a second run of the
// main module, or a page that rendered before), rendering over it would leave two trees
// fighting for the same DOM, so such a root is refused.

export interface MountDocument {
  getElementById(id: string): { hasChildNodes(): boolean } | null;
}

export const ROOT_ID = "root";

export function mountTarget<D extends MountDocument>(
  doc: D,
): NonNullable<ReturnType<D["getElementById"]>> | null {
  const root = doc.getElementById(ROOT_ID);
  if (root === null || root.hasChildNodes()) {
    return null;
  }
  return root as NonNullable<ReturnType<D["getElementById"]>>;
}

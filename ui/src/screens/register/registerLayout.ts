// The register's height: the window below the header, less the notices' line while it stands.
// Each column has this height itself (not a share of a flexible box), so a change in one column
// lays out that column only.
import { PAGE_HEIGHT } from "../../shell/PageCard";

/** The notices' one line and the gap under it, at the page's scale. */
export const NOTICES_LINE = "calc(2.5rem * var(--mantine-scale))";
export const NOTICES_ROOM = `calc(${NOTICES_LINE} + var(--mantine-spacing-xs))`;
export const REGISTER_HEIGHT = `calc(${PAGE_HEIGHT} - var(--register-notices, 0px))`;

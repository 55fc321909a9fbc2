// Whether a dialog stands over the screen. The kit draws a dialog's content a frame or more after
// it is asked for (longer on a busy page), while keys already come: a scan begun on the heels of
// the tap that opens a dialog belongs to that dialog, not to the control under it. So a dialog
// counts as open from the moment it is asked for (its root carries DIALOG_ASKED, set by the
// theme) until its content has left the page.

/** The class the theme puts on the root of every dialog asked for. */
export const DIALOG_ASKED = "pos-dialog-asked";

/** A dialog asked for, open, or still closing. */
export const OPEN_DIALOG = `.mantine-Modal-content, .${DIALOG_ASKED}`;

export function dialogOpen(doc: Document = document): boolean {
  return doc.querySelector(OPEN_DIALOG) !== null;
}

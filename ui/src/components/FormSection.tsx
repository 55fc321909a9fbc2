import { useId, type ReactNode } from "react";
import classes from "./FormSection.module.css";

/** A titled group of form fields, looking like a fieldset (see the style sheet for why it is none). */
export function FormSection({ legend, children }: { legend: string; children: ReactNode }) {
  const id = useId();
  return (
    <div role="group" aria-labelledby={id} className={classes.section} data-testid="form-section">
      <div id={id} className={classes.legend}>
        {legend}
      </div>
      {children}
    </div>
  );
}

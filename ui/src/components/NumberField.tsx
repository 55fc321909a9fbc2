// The one number field of the front end. It holds exactly the text typed: nothing is clamped,
// stripped or rounded when it loses focus, so "-25" or "2.7" stay in view for the message the
// form shows under them on submit (the rules are in commands/numberText and the amount reader).
import { TextInput, type TextInputProps } from "@mantine/core";
import { forwardRef } from "react";

type Props = Omit<TextInputProps, "type" | "inputMode"> & {
  /** Whole numbers only: the touch keyboard offers no decimal separator. */
  integer?: boolean;
};

export const NumberField = forwardRef<HTMLInputElement, Props>(function NumberField({ integer, ...rest }, ref) {
  return <TextInput ref={ref} inputMode={integer ? "numeric" : "decimal"} autoComplete="off" spellCheck={false} {...rest} />;
});

import { Link } from "@tanstack/react-router";
import { forwardRef, type AnchorHTMLAttributes, type ReactNode } from "react";
import type { ProductId } from "../commands/ids";

type Props = Omit<AnchorHTMLAttributes<HTMLAnchorElement>, "href"> & {
  productId: ProductId;
  edit?: boolean;
  disabled?: boolean;
  children?: ReactNode;
};

/** A link to a product's detail or edit screen; buttons use it as their root element. */
export const ProductLink = forwardRef<HTMLAnchorElement, Props>(function ProductLink(
  { productId, edit, disabled, children, ...rest },
  ref,
) {
  return (
    <Link
      ref={ref}
      to={edit ? "/catalog/products/$productId/edit" : "/catalog/products/$productId"}
      params={{ productId }}
      disabled={disabled}
      {...rest}
    >
      {children}
    </Link>
  );
});

export const PRODUCT_NAME = "Talmeno POS";

#pragma once
// Wire shapes of the catalogue's sellable items. A product travels as a variant record tagged
// by `type`; a service carries what its row holds for the register and the catalogue, as goods
// do without shop codes.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "models/enums.hpp"
#include "models/ids.hpp"
#include "models/money.hpp"
#include "wire/record.hpp"
#include "wire/text.hpp"

namespace pos::products {

struct ProductGoods {
    ProductId id;
    std::string name;
    std::int64_t priceGross = 0;
    TaxId taxId;
    std::optional<CategoryId> categoryId;
    std::optional<std::int64_t> priority;
    std::optional<std::string> plu;
    std::optional<std::string> sku;
    std::optional<std::string> ean;
    bool isArchived = false;
};
POS_RECORD(ProductGoods, id, name, priceGross, taxId, categoryId, priority, plu, sku, ean, isArchived);

struct ProductService {
    ProductId id;
    std::string name;
    std::int64_t priceGross = 0;
    TaxId taxId;
    std::optional<CategoryId> categoryId;
    std::optional<std::int64_t> priority;
    bool isArchived = false;
};
POS_RECORD(ProductService, id, name, priceGross, taxId, categoryId, priority, isArchived);

struct ProductVoucher {
    ProductId id;
    std::string name;
    std::int64_t priceGross = 0;  // only the default when isVariablePrice
    std::optional<CategoryId> categoryId;
    std::optional<std::int64_t> priority;
    TaxId taxId;
    bool isVariablePrice = false;
    bool isArchived = false;
};
POS_RECORD(ProductVoucher, id, name, priceGross, categoryId, priority, taxId, isVariablePrice, isArchived);

// Alternatives in the order of ProductType.
struct Product : std::variant<ProductGoods, ProductService, ProductVoucher> {
    using variant::variant;
};
POS_VARIANT(Product, "type", "GOODS", "SERVICE", "VOUCHER");

struct CreateGoodsDto {
    wire::LineName name;
    Money priceGross;
    TaxId taxId;
    std::optional<CategoryId> categoryId;
    std::optional<std::int64_t> priority;
    std::optional<wire::Code> plu;
    std::optional<wire::Code> sku;
    std::optional<wire::Code> ean;
};
POS_RECORD(CreateGoodsDto, name, priceGross, taxId, categoryId, priority, plu, sku, ean);

struct CreateServiceDto {
    wire::LineName name;
    Money priceGross;
    TaxId taxId;
    std::optional<CategoryId> categoryId;
    std::optional<std::int64_t> priority;
};
POS_RECORD(CreateServiceDto, name, priceGross, taxId, categoryId, priority);

struct CreateVoucherDto {
    wire::LineName name;
    Money priceGross;
    std::optional<CategoryId> categoryId;
    std::optional<std::int64_t> priority;
    TaxId taxId;
    bool isVariablePrice = false;
};
POS_RECORD(CreateVoucherDto, name, priceGross, categoryId, priority, taxId, isVariablePrice);

struct ProductSort {
    ProductSortField field{};
    SortDirection direction{};
};
POS_RECORD(ProductSort, field, direction);

struct ProductSearchQuery {
    std::optional<std::string> query;
    std::optional<bool> showArchived;
    std::optional<std::vector<ProductSort>> sort;  // first entry is the major key; empty: by name
};
POS_RECORD(ProductSearchQuery, query, showArchived, sort);

struct ProductPage {
    std::vector<Product> items;
    std::optional<std::string> nextCursor;  // the next page's offset in decimal
};
POS_RECORD(ProductPage, items, nextCursor);

}  // namespace pos::products

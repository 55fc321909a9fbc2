// Golden wire texts of the product, category and tax shapes.

#include <gtest/gtest.h>

#include "categories/types.hpp"
#include "commands/shapes_test.hpp"
#include "products/types.hpp"
#include "taxes/types.hpp"

namespace pos {
namespace {

using namespace shapes_testing;

// ---- catalogue ------------------------------------------------------------------------------

TEST(Shapes, Products) {
    using namespace products;
    // The "type" tag is no member of the product structs: it comes from the alternative held by
    // Product and is written first. The other keys follow member order, which differs between
    // kinds: taxId stands before categoryId for goods and services but after priority for
    // vouchers. Designated initializers must keep declaration order too, so moving a member
    // affects both the value and its text. Services have no plu, sku or ean keys at all, while
    // goods without codes write them as null. A default ProductPage gives an empty list and a null
    // cursor, the form of a last page.
    expect_goldens({
        reply("Product GOODS",
              Product{ProductGoods{.id = ProductId("p1"),
                                   .name = "Káva",
                                   .priceGross = 4500,
                                   .taxId = TaxId("t1"),
                                   .categoryId = CategoryId("c1"),
                                   .priority = 3,
                                   .plu = "12",
                                   .sku = "K-1",
                                   .ean = "8590000000001",
                                   .isArchived = false}},
              R"({"type":"GOODS","id":"p1","name":"Káva","priceGross":4500,"taxId":"t1","categoryId":"c1",)"
              R"("priority":3,"plu":"12","sku":"K-1","ean":"8590000000001","isArchived":false})"),
        reply("Product GOODS without category, priority or codes",
              Product{ProductGoods{.id = ProductId("p2"),
                                   .name = "Čaj",
                                   .priceGross = 3000,
                                   .taxId = TaxId("t1"),
                                   .categoryId = std::nullopt,
                                   .priority = std::nullopt,
                                   .plu = std::nullopt,
                                   .sku = std::nullopt,
                                   .ean = std::nullopt,
                                   .isArchived = false}},
              R"({"type":"GOODS","id":"p2","name":"Čaj","priceGross":3000,"taxId":"t1","categoryId":null,)"
              R"("priority":null,"plu":null,"sku":null,"ean":null,"isArchived":false})"),
        reply("Product SERVICE",
              Product{ProductService{.id = ProductId("p3"),
                                     .name = "Střih",
                                     .priceGross = 25000,
                                     .taxId = TaxId("t1"),
                                     .categoryId = CategoryId("c1"),
                                     .priority = std::nullopt,
                                     .isArchived = true}},
              R"({"type":"SERVICE","id":"p3","name":"Střih","priceGross":25000,"taxId":"t1","categoryId":"c1",)"
              R"("priority":null,"isArchived":true})"),
        reply("Product VOUCHER",
              Product{ProductVoucher{.id = ProductId("p4"),
                                     .name = "Poukaz 500",
                                     .priceGross = 50000,
                                     .categoryId = std::nullopt,
                                     .priority = 1,
                                     .taxId = TaxId("t0"),
                                     .isVariablePrice = true,
                                     .isArchived = false}},
              R"({"type":"VOUCHER","id":"p4","name":"Poukaz 500","priceGross":50000,"categoryId":null,)"
              R"("priority":1,"taxId":"t0","isVariablePrice":true,"isArchived":false})"),
        reply("ProductPage",
              ProductPage{.items = {Product{ProductService{.id = ProductId("p3"),
                                                           .name = "Střih",
                                                           .priceGross = 0,
                                                           .taxId = TaxId("t1"),
                                                           .categoryId = std::nullopt,
                                                           .priority = std::nullopt,
                                                           .isArchived = false}}},
                          .nextCursor = "20"},
              R"({"items":[{"type":"SERVICE","id":"p3","name":"Střih","priceGross":0,"taxId":"t1","categoryId":null,)"
              R"("priority":null,"isArchived":false}],"nextCursor":"20"})"),
        reply("ProductPage last", ProductPage{}, R"({"items":[],"nextCursor":null})"),
        request<CreateGoodsDto>("CreateGoodsDto",
                                R"({"name":"Káva","priceGross":4500,"taxId":"t1","categoryId":null,"priority":2,)"
                                R"("plu":"12","sku":null,"ean":"859"})"),
        request<CreateServiceDto>(
            "CreateServiceDto",
            R"({"name":"Střih","priceGross":30000,"taxId":"t1","categoryId":"c1","priority":null})"),
        request<CreateVoucherDto>("CreateVoucherDto",
                                  R"({"name":"Poukaz","priceGross":50000,"categoryId":null,"priority":null,)"
                                  R"("taxId":"t0","isVariablePrice":false})"),
        request_reads_as<CreateVoucherDto>("CreateVoucherDto without category and priority",
                                           R"({"name":"P","priceGross":1,"taxId":"t0","isVariablePrice":true})",
                                           R"({"name":"P","priceGross":1,"categoryId":null,"priority":null,)"
                                           R"("taxId":"t0","isVariablePrice":true})"),
        request<ProductSearchQuery>("ProductSearchQuery",
                                    R"({"query":"123","showArchived":true,"sort":[{"field":"priceGross",)"
                                    R"("direction":"desc"},{"field":"name","direction":"asc"}]})"),
        request_reads_as<ProductSearchQuery>("ProductSearchQuery empty", "{}",
                                             R"({"query":null,"showArchived":null,"sort":null})"),
    });
    // Prices must be written as integers: 5.0 is refused just like 21.5, although its value is
    // whole, because the reader goes by the form of the number. Sort fields use wire names, so
    // "price" fails where "priceGross" works, and directions are lower case, unlike the upper-case
    // product tags. Both Product inputs also lack name and priceGross, yet the reason speaks of
    // the tag alone, so the tag is settled before the fields of a variant are looked at. The
    // variants are listed in a fixed order in the reason, so adding one changes these texts.
    expect_refusals({
        {"CreateVoucherDto without taxId",
         reason<CreateVoucherDto>(R"({"name":"P","priceGross":1,"isVariablePrice":true})"), "missing field `taxId`"},
        {"CreateGoodsDto priceGross 21.5", reason<CreateGoodsDto>(R"({"name":"K","priceGross":21.5,"taxId":"t"})"),
         "invalid type: floating point `21.5`, expected i64"},
        {"CreateGoodsDto priceGross 5.0", reason<CreateGoodsDto>(R"({"name":"K","priceGross":5.0,"taxId":"t"})"),
         "invalid type: floating point `5.0`, expected i64"},
        {"ProductSort DESC", reason<ProductSort>(R"({"field":"name","direction":"DESC"})"),
         "unknown variant `DESC`, expected `asc` or `desc`"},
        {"ProductSort price", reason<ProductSort>(R"({"field":"price","direction":"asc"})"),
         "unknown variant `price`, expected one of `name`, `priceGross`, `priority`"},
        {"ProductSort without direction", reason<ProductSort>(R"({"field":"name"})"), "missing field `direction`"},
        {"Product read back without tag", reason<Product>(R"({"id":"p","isArchived":false})"), "missing field `type`"},
        {"Product tag of no variant", reason<Product>(R"({"type":"BUNDLE","id":"p","isArchived":false})"),
         "unknown variant `BUNDLE`, expected one of `GOODS`, `SERVICE`, `VOUCHER`"},
    });
}

// Types from two namespaces meet in this test, so they are written with their namespace instead of
// being imported as in the test above. The two groups differ in how numbers behave: a tax rate is
// a floating point value that also accepts an integer, in contrast to priceGross, which accepts
// integers alone. A colour is plain optional text next to the name, and its absence is written as
// null.
TEST(Shapes, CategoriesAndTaxes) {
    // A whole rate is written with its fraction, 21 as 21.0, so clients see a floating point
    // number each time. That is why the CreateTaxDto input with 21 needs a second text: it reads
    // well but comes back as 21.0. The UpdateTaxDto text already says 12.0 and can serve as both
    // input and expected output. Unknown keys are ignored rather than refused: "icon" is accepted
    // and is gone from the text written back. A category with a name alone reads the same as one
    // whose color is null.
    expect_goldens({
        reply("Category", categories::Category{CategoryId("c1"), "Nápoje", "#ff0000"},
              R"({"id":"c1","name":"Nápoje","color":"#ff0000"})"),
        reply("Category without colour", categories::Category{CategoryId("c2"), "Jídlo", std::nullopt},
              R"({"id":"c2","name":"Jídlo","color":null})"),
        request<categories::CreateCategoryDto>("CreateCategoryDto", R"({"name":"Nápoje","color":"#00ff00"})"),
        request_reads_as<categories::CreateCategoryDto>("CreateCategoryDto with name only", R"({"name":"N"})",
                                                        R"({"name":"N","color":null})"),
        request_reads_as<categories::CreateCategoryDto>("CreateCategoryDto with an extra key",
                                                        R"({"name":"N","color":null,"icon":"x"})",
                                                        R"({"name":"N","color":null})"),
        reply("Tax whole rate", taxes::Tax{TaxId("t1"), "Základní", 21},
              R"({"id":"t1","name":"Základní","rate":21.0})"),
        reply("Tax fractional rate", taxes::Tax{TaxId("t2"), "Zvláštní", 12.5},
              R"({"id":"t2","name":"Zvláštní","rate":12.5})"),
        request_reads_as<taxes::CreateTaxDto>("CreateTaxDto integer rate", R"({"name":"Z","rate":21})",
                                              R"({"name":"Z","rate":21.0})"),
        request<taxes::UpdateTaxDto>("UpdateTaxDto", R"({"name":"S","rate":12.0})"),
    });
    // The empty object fails on name and says nothing about color, in line with the name-only
    // input accepted above. When a whole record is given as text, the reason contains the struct
    // name, so renaming CreateCategoryDto changes the expected message. Quoted input is repeated
    // inside the reason with its quotes, hence the escaped quotes in these literals. A rate given
    // as "21" is not parsed as a number, even though the integer 21 is fine. A null name is
    // reported as a wrong type, not as a missing field: the key is present, but its value is not
    // text.
    expect_refusals({
        {"CreateCategoryDto {}", reason<categories::CreateCategoryDto>("{}"), "missing field `name`"},
        {"CreateCategoryDto as text", reason<categories::CreateCategoryDto>(R"("Nápoje")"),
         "invalid type: string \"Nápoje\", expected struct CreateCategoryDto"},
        {"CreateTaxDto rate as text", reason<taxes::CreateTaxDto>(R"({"name":"Z","rate":"21"})"),
         "invalid type: string \"21\", expected f64"},
        {"UpdateTaxDto name null", reason<taxes::UpdateTaxDto>(R"({"name":null,"rate":1})"),
         "invalid type: null, expected a string"},
    });
}

}  // namespace
}  // namespace pos

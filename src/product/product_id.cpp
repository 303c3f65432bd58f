#include "product/product_id.hpp"
namespace programmer {
// PLACEHOLDER: replaced by the catalogue.
std::string String(ProductId) { return {}; }
ProductId ToProductId(std::uint32_t) { return ProductId::UndefinedProductId; }
FirmwareVersion formatFirmwareVersion(std::uint32_t) { return {}; }
}  // namespace programmer

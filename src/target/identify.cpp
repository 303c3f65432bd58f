#include "target/identify.hpp"
#include "target/target_queries.hpp"
namespace programmer {
// PLACEHOLDER: replaced by identification.
Result<std::uint32_t> ReadRegister(const ProgrammerConnection&, std::uint32_t) { return Fail("not built yet"); }
Result<std::uint32_t> ReadDspAddress(const ProgrammerConnection&, std::uint32_t) { return Fail("not built yet"); }
Result<Identity> Identify(const ProgrammerConnection&) { return Fail("not built yet"); }
ProductId identifyFromHash(std::uint32_t, const Sha256Digest&) { return ProductId::UndefinedProductId; }
Result<ProductId> getProductId(const ProgrammerConnection&) { return Fail("not built yet"); }
Result<std::uint32_t> getHardwareId(const ProgrammerConnection&) { return Fail("not built yet"); }
Result<std::uint32_t> getFirmwareId(const ProgrammerConnection&) { return Fail("not built yet"); }
}  // namespace programmer

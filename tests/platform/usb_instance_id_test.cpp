#include "platform/usb_instance_id.hpp"

#include <gtest/gtest.h>

#include <string>

namespace programmer {
namespace {

struct InstanceIdCase {
  const char* shape;
  std::string id;
  bool isUsb;
  std::string vendorId;
  std::string productId;
  std::string serialNumber;
  bool isInterface;
};

class UsbInstanceIdTable : public ::testing::TestWithParam<InstanceIdCase> {};

TEST_P(UsbInstanceIdTable, ReadsTheIdentity) {
  const InstanceIdCase& c = GetParam();
  const UsbInstanceId parsed = ParseUsbInstanceId(c.id);
  EXPECT_EQ(parsed.isUsb, c.isUsb) << c.id;
  EXPECT_EQ(parsed.vendorId, c.vendorId) << c.id;
  EXPECT_EQ(parsed.productId, c.productId) << c.id;
  EXPECT_EQ(parsed.serialNumber, c.serialNumber) << c.id;
  EXPECT_EQ(parsed.isInterface, c.isInterface) << c.id;
}

// Identifier shapes as Windows reports them for ports of the "Ports" class.
const InstanceIdCase kCases[] = {
    {"cdc_device_with_serial", R"(USB\VID_04D8&PID_ECFF\0001)", true, "04D8", "ECFF", "0001", false},
    {"cdc_device_long_serial", R"(USB\VID_2341&PID_0043\75735323934351F0E0A1)", true, "2341", "0043",
     "75735323934351F0E0A1", false},
    {"device_without_serial", R"(USB\VID_067B&PID_2303\5&2C3D5C4&0&1)", true, "067B", "2303", "", false},
    {"composite_interface", R"(USB\VID_04D8&PID_ECFF&MI_00\6&2C2B1F3A&0&0000)", true, "04D8", "ECFF", "", true},
    {"composite_second_interface", R"(USB\VID_1366&PID_0105&MI_02\7&1A2B3C4D&0&0002)", true, "1366", "0105", "",
     true},
    {"ids_in_lower_case_digits", R"(USB\VID_04d8&PID_ecff\0001)", true, "04d8", "ecff", "0001", false},
    {"ids_as_spelled_even_if_not_hex", R"(USB\VID_04DZ&PID_EC-F\0001)", true, "04DZ", "EC-F", "0001", false},
    {"ftdi_bridge_port_a", R"(FTDIBUS\VID_0403+PID_6001+A50285BIA\0000)", true, "0403", "6001", "A50285BI", false},
    {"ftdi_dual_port_b", R"(FTDIBUS\VID_0403+PID_6010+FT4ZS6I4B\0000)", true, "0403", "6010", "FT4ZS6I4", false},
    {"ftdi_with_usb_separator", R"(FTDIBUS\VID_0403&PID_6001\0000)", false, "", "", "", false},
    {"usb_with_ftdi_separator", R"(USB\VID_04D8+PID_ECFF\0001)", false, "", "", "", false},
    {"bluetooth_serial_port",
     R"(BTHENUM\{00001101-0000-1000-8000-00805F9B34FB}_VID&0002000A_PID&0000\7&1E7B6C0D&0&001A7DDA7113_C00000000)",
     false, "", "", "", false},
    {"bluetooth_local_port", R"(BTHENUM\{00001101-0000-1000-8000-00805F9B34FB}_LOCALMFG&0000\7&1E7B6C0D&0&000000000000_00000000)",
     false, "", "", "", false},
    {"acpi_builtin_port", R"(ACPI\PNP0501\1)", false, "", "", "", false},
    {"root_enumerated_virtual_port", R"(ROOT\PORTS\0000)", false, "", "", "", false},
    {"vendor_id_too_short", R"(USB\VID_04D&PID_ECFF\0001)", false, "", "", "", false},
    {"product_id_cut_off", R"(USB\VID_04D8&PID_EC)", false, "", "", "", false},
    {"no_product_id", R"(USB\VID_04D8\0001)", false, "", "", "", false},
    {"usb_prefix_only_at_start", R"(ACPI\USB\VID_04D8&PID_ECFF\0001)", false, "", "", "", false},
    {"markers_are_upper_case", R"(USB\vid_04d8&pid_ecff\0001)", false, "", "", "", false},
    {"empty", "", false, "", "", "", false},
};

INSTANTIATE_TEST_SUITE_P(Shapes, UsbInstanceIdTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<InstanceIdCase>& param) { return param.param.shape; });

}  // namespace
}  // namespace programmer

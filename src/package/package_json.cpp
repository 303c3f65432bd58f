#include "package/package_json.hpp"

#include <array>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/format.hpp"
#include "package/base64.hpp"

namespace programmer {
namespace {

using Json = nlohmann::json;

enum class FieldKind { Text, Integer, Bytes };

struct FieldSpec {
  std::string_view key;
  std::string_view folded;  // the key in the form that FoldKey gives
  FieldKind kind;
};

constexpr std::array<FieldSpec, 8> kFields = {{
    {"#Magic", "#magic", FieldKind::Text},
    {"PackageVersion", "packageversion", FieldKind::Integer},
    {"Date", "date", FieldKind::Text},
    {"Version", "version", FieldKind::Text},
    {"Vendor", "vendor", FieldKind::Text},
    {"ProductId", "productid", FieldKind::Integer},
    {"Data", "data", FieldKind::Bytes},
    {"ValidationData", "validationdata", FieldKind::Bytes},
}};

// The key with letter case removed. Besides the ASCII letters, the Kelvin
// sign and the long s fold to "k" and "s" under Unicode case folding.
std::string FoldKey(std::string_view key) {
  std::string folded;
  folded.reserve(key.size());
  for (std::size_t i = 0; i < key.size(); ++i) {
    const char c = key[i];
    if (c >= 'A' && c <= 'Z') {
      folded += static_cast<char>(c - 'A' + 'a');
    } else if (key.substr(i, 3) == "\xE2\x84\xAA") {
      folded += 'k';
      i += 2;
    } else if (key.substr(i, 2) == "\xC5\xBF") {
      folded += 's';
      i += 1;
    } else {
      folded += c;
    }
  }
  return folded;
}

const FieldSpec* MatchField(std::string_view key) {
  for (const auto& field : kFields) {
    if (field.key == key) return &field;
  }
  const std::string folded = FoldKey(key);
  for (const auto& field : kFields) {
    if (field.folded == folded) return &field;
  }
  return nullptr;
}

// Walks the parser's events and fills the record as the top-level members
// come, in document order, so that a later key overrides an earlier one.
// The first decoding error is kept; parsing goes on so that a syntax error
// anywhere in the text is still the one reported.
class PackageSax {
 public:
  explicit PackageSax(McuFirmwarePackage& record) : record_(record) {}

  bool null() {
    if (depth_ == 1 && field_ && field_->kind == FieldKind::Bytes) BytesOf(*field_).clear();
    if (depth_ == 2 && collecting_) ElementError("null");
    return true;
  }
  bool boolean(bool) { return Scalar("a boolean"); }
  // Only a number written with a minus sign arrives here, "-0" too.
  bool number_integer(Json::number_integer_t value) {
    return Number(value == 0 ? "-0" : std::to_string(value), std::nullopt);
  }
  bool number_unsigned(Json::number_unsigned_t value) { return Number(std::to_string(value), value); }
  bool number_float(Json::number_float_t, const Json::string_t& text) { return Number(text, std::nullopt); }
  bool binary(Json::binary_t&) { return Scalar("binary data"); }

  bool string(Json::string_t& value) {
    if (depth_ == 0) TopLevel("a string");
    if (depth_ == 2 && collecting_) ElementError("a string");
    if (depth_ != 1 || !field_) return true;
    switch (field_->kind) {
      case FieldKind::Text:
        TextOf(*field_) = value;
        break;
      case FieldKind::Integer:
        KindError("a string");
        break;
      case FieldKind::Bytes:
        if (auto bytes = DecodeBase64(value)) {
          BytesOf(*field_) = std::move(*bytes);
        } else {
          Record(Format("json: \"%s\": %s", std::string(field_->key).c_str(), bytes.error().message.c_str()));
        }
        break;
    }
    return true;
  }

  bool start_object(std::size_t) {
    if (depth_ == 1) KindError("an object");
    if (depth_ == 2 && collecting_) ElementError("an object");
    ++depth_;
    return true;
  }
  bool key(Json::string_t& key) {
    if (depth_ == 1) field_ = MatchField(key);
    return true;
  }
  bool end_object() {
    --depth_;
    return true;
  }

  bool start_array(std::size_t) {
    if (depth_ == 0) TopLevel("an array");
    if (depth_ == 1 && field_) {
      if (field_->kind == FieldKind::Bytes) {
        collecting_ = true;
        elements_.clear();
        elementIndex_ = 0;
      } else {
        KindError("an array");
      }
    }
    if (depth_ == 2 && collecting_) ElementError("an array");
    ++depth_;
    return true;
  }
  bool end_array() {
    --depth_;
    if (depth_ == 1 && collecting_) {
      collecting_ = false;
      BytesOf(*field_) = std::move(elements_);
      elements_ = {};
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
    // what() is "[json.exception.parse_error.101] parse error at line 1, column 2: ...".
    std::string_view text = error.what();
    if (const auto close = text.find("] "); text.starts_with("[json.exception.") && close != text.npos) {
      text.remove_prefix(close + 2);
    }
    std::string message = "json: " + std::string(text);
    // The last token read can be as long as the whole text (an unclosed
    // string); a short start of it is enough to find the place.
    constexpr std::string_view kLastRead = "; last read: '";
    constexpr std::size_t kShownToken = 40;
    if (const auto at = message.find(kLastRead); at != std::string::npos) {
      const std::size_t tokenAt = at + kLastRead.size();
      if (message.size() > tokenAt + kShownToken + 1) message = message.substr(0, tokenAt + kShownToken) + "...'";
    }
    syntaxError_ = std::move(message);
    return false;
  }

  // The error to report, if any: a syntax error before a decoding error.
  std::optional<std::string> Error() const { return syntaxError_ ? syntaxError_ : decodeError_; }

 private:
  bool Scalar(const char* kind) {
    if (depth_ == 0) TopLevel(kind);
    if (depth_ == 1) KindError(kind);
    if (depth_ == 2 && collecting_) ElementError(kind);
    return true;
  }

  // text is the number as written; value is set for a whole number without sign.
  bool Number(const std::string& text, std::optional<std::uint64_t> value) {
    if (depth_ == 0) TopLevel("a number");
    if (depth_ == 2 && collecting_) {
      if (value && *value <= 255) {
        elements_.push_back(static_cast<std::uint8_t>(*value));
        ++elementIndex_;
      } else {
        ElementError(text.c_str());
      }
    }
    if (depth_ != 1 || !field_) return true;
    if (field_->kind != FieldKind::Integer) {
      KindError("a number");
    } else if (value && *value <= std::numeric_limits<std::uint32_t>::max()) {
      IntegerOf(*field_) = static_cast<std::uint32_t>(*value);
    } else {
      Record(Format("json: \"%s\" must be a whole number from 0 to 4294967295, not %s",
                    std::string(field_->key).c_str(), text.c_str()));
    }
    return true;
  }

  void TopLevel(const char* kind) {
    Record(Format("json: the package must be an object, not %s", kind));
  }

  void KindError(const char* kind) {
    if (!field_) return;
    const char* wanted = field_->kind == FieldKind::Text      ? "a string"
                         : field_->kind == FieldKind::Integer ? "a whole number from 0 to 4294967295"
                                                              : "base64 text or an array of numbers from 0 to 255";
    Record(Format("json: \"%s\" must be %s, not %s", std::string(field_->key).c_str(), wanted, kind));
  }

  void ElementError(const char* what) {
    Record(Format("json: \"%s\" element %zu must be a whole number from 0 to 255, not %s",
                  std::string(field_->key).c_str(), elementIndex_, what));
    ++elementIndex_;
  }

  void Record(std::string message) {
    if (!decodeError_) decodeError_ = std::move(message);
  }

  std::string& TextOf(const FieldSpec& field) {
    if (field.key == "#Magic") return record_.Magic;
    if (field.key == "Date") return record_.Date;
    if (field.key == "Version") return record_.Version;
    return record_.Vendor;
  }
  std::uint32_t& IntegerOf(const FieldSpec& field) {
    return field.key == "PackageVersion" ? record_.PackageVersion : record_.ProductId;
  }
  std::vector<std::uint8_t>& BytesOf(const FieldSpec& field) {
    return field.key == "Data" ? record_.Data : record_.ValidationData;
  }

  McuFirmwarePackage& record_;
  std::size_t depth_ = 0;              // containers open around the current event
  const FieldSpec* field_ = nullptr;   // the field of the current top-level key
  bool collecting_ = false;            // inside an array given for a byte field
  std::vector<std::uint8_t> elements_;
  std::size_t elementIndex_ = 0;
  std::optional<std::string> syntaxError_;
  std::optional<std::string> decodeError_;
};

}  // namespace

Result<McuFirmwarePackage> DecodePackageJson(std::string_view text) {
  McuFirmwarePackage record;
  PackageSax sax(record);
  Json::sax_parse(text.begin(), text.end(), &sax, nlohmann::detail::input_format_t::json, true);
  if (const auto error = sax.Error()) return Fail(*error);
  return record;
}

}  // namespace programmer

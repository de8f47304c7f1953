// A provisioning document's parse: the root "wap-provisioningdoc" and its "nocharacteristic"
// elements with their type, in order. Strict: anything else is refused. Its limits are the
// document's length (kMaxDocumentChars) and the count of elements (kMaxElements).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zep::phone {

inline constexpr std::size_t kMaxDocumentChars = 64 * 1024;
inline constexpr std::size_t kMaxElements = 256;

// The types of the nocharacteristic elements, or nothing when the document is not well formed.
std::optional<std::vector<std::u16string>> ParseProvisioningDoc(std::u16string_view document);

}  // namespace zep::phone

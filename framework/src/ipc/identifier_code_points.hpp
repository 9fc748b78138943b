// The code points that may start or continue a JavaScript identifier, as group names use them.
#pragma once

namespace fw::ipc_detail {

// IdentifierStart: ID_Start, "$" and "_".
bool is_identifier_start(char32_t c);
// IdentifierPart: ID_Continue, "$", ZWNJ and ZWJ.
bool is_identifier_part(char32_t c);

}  // namespace fw::ipc_detail

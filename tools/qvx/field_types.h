// Names of the engine's (DAO) field types and the host field types, as qvx shows them.
#pragma once

#include <cstdint>
#include <string>

namespace qvx::host {

// "Boolean", "Text", ...; the number for a type without a name.
std::string EngineTypeName(uint16_t engineType);
// "Int16Field", "StringField", ...; the number for another code.
std::string HostTypeName(uint16_t hostType);

}  // namespace qvx::host

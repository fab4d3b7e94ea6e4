// The engine calls qvx makes itself (qvx tables, through GetDAODBEngine): the client helpers
// of include/qvx/dao_client.h, and the engine's error text.
#pragma once

#include <string>

#include "qvx/dao_client.h"

namespace qvx::host {

using Bstr = qvx::dao::OwnedText;
using qvx::dao::BoolArgument;
using qvx::dao::OwnedVariant;
using qvx::dao::PositionArgument;
using qvx::dao::TextArgument;

// The engine's first error description as UTF-8, or the HRESULT in hexadecimal.
std::string EngineErrorText(DBEngine* engine, HRESULT hr);

}  // namespace qvx::host

// The engine's process-wide state (the backends, fault injection, the memory databases) lives
// from its first use until the library is unloaded; these free it then.
#pragma once

namespace qvx::dao {

// Frees the registry of backends (builtin_backends.cpp); the next use makes it again.
void FreeBackends();

// Frees everything above, but only when no engine object, factory reference or server lock is
// left: at the unload after the last CoUninitialize, or at process exit once the host has let
// everything go. Otherwise nothing is freed, since something may still call the engine.
void FreeProcessStateIfUnused();

}  // namespace qvx::dao

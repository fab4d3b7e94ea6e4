// Per-thread COM initialisation and the process's last CoUninitialize.
#pragma once

namespace qvx::com {

// True when the calling thread may use COM: it is initialised itself, or some
// thread of the process is initialised as multithreaded (the implicit
// multithreaded apartment).
bool IsComUsable() noexcept;

}  // namespace qvx::com

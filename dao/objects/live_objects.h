// How many engine objects are alive in the process, and how many locks clients hold on the
// server: what DllCanUnloadNow and the tests' live-object count read. Thread-safe.
#pragma once

namespace qvx::dao {

class LiveObjects {
  public:
    static void Created();
    static void Destroyed();
    static long Count();

    static void Lock();
    static void Unlock();
    static long Locks();
};

}  // namespace qvx::dao

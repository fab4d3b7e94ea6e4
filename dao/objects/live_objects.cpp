#include "objects/live_objects.h"

#include <atomic>

namespace qvx::dao {
namespace {

std::atomic<long> objects{0};
std::atomic<long> locks{0};

}  // namespace

void LiveObjects::Created() {
    objects.fetch_add(1, std::memory_order_relaxed);
}
void LiveObjects::Destroyed() {
    objects.fetch_sub(1, std::memory_order_relaxed);
}
long LiveObjects::Count() {
    return objects.load(std::memory_order_relaxed);
}

void LiveObjects::Lock() {
    locks.fetch_add(1, std::memory_order_relaxed);
}
void LiveObjects::Unlock() {
    locks.fetch_sub(1, std::memory_order_relaxed);
}
long LiveObjects::Locks() {
    return locks.load(std::memory_order_relaxed);
}

}  // namespace qvx::dao

/*
 * Shares one process-wide seam table through an atomic pointer, null until set.
 */
#include "seams.h"

#include <atomic>

namespace platform::detail {
namespace {
constinit std::atomic<const Seams*> current{nullptr};
}

const Seams* seams() { return current.load(); }

// Stores the pointer without copying, so the table must outlive its use.
void setSeams(const Seams* seams) { current.store(seams); }

}  // namespace platform::detail

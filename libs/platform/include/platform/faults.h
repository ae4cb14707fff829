// Test seam: platform failures that a healthy machine never shows.
#pragma once

namespace platform {

// The next count calls of CreateEventA fail (return null).
void failEventCreations(int count);

}  // namespace platform

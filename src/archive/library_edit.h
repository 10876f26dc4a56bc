#pragma once

namespace gw {

// What a library edit that moves files came to (Archive::move_unresolved).
enum class EditOutcome { done, not_found, not_moved };

}  // namespace gw

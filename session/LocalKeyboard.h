#pragma once

#include "session/engine/RdpInput.h"

#include <optional>

// The lock keys (Caps, Num, Scroll, Kana) as the local keyboard has them
// now, from the X server's keyboard indicators. Nothing where the platform
// does not tell (Wayland, the offscreen platform of the tests): the session
// then keeps the states it has.
std::optional<TRdpLockKeys> LocalLockKeys();

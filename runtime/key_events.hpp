#pragma once
// The keyboard and timer hooks, and the key poll that the interpreters call while they
// wait. They need only the run's context and the platform's events, so every part of the
// core may call them; the lifecycle's key wait is built on them.
#include "runtime/context.hpp"

namespace vornik {

// The hooks, as the platform's events reach them: a key-down ends an active key wait, and
// each system tick counts a timed wait down.
void KeyboardHook(Context& ctx, bool key_down);
void UserTickHook(Context& ctx);

// Called by the melody interpreter whenever it has waited for the tone output. Acts on a
// pause request recorded by the keyboard hook: the run stands still until the next key.
// Nothing records such a request yet; the pause key's handling belongs here and in
// KeyboardHook.
void PollKeyEvents(Context& ctx);

}  // namespace vornik

#pragma once
// The keyboard and timer hooks, and the key poll that the interpreters call while they
// wait. They need only the run's context and the platform's events, so every part of the
// core may call them; the lifecycle's key wait is built on them.
#include "context/context.hpp"

namespace vornik {

// Whether the keyboard hook leaves a key event to the system (which keeps it in its keyboard
// buffer) or swallows it.
enum class KeyDisposition : std::uint8_t { PassedOn, Swallowed };

// The hooks, as the platform's events reach them. A key-down ends an active key wait, and
// each system tick counts a timed wait down. Ctrl with NumLock is swallowed and records a
// pause request; during the pause, Ctrl and the Shift keys are passed on, Insert, CapsLock,
// NumLock, ScrollLock and Alt swallowed, and any other key's event ends the pause and is
// swallowed.
KeyDisposition KeyboardHook(Context& ctx, const PlatformEvent& event);
void UserTickHook(Context& ctx);

// Hands the key events that arrived while the main flow did not wait to the keyboard hook.
void TakeArrivedKeyEvents(Context& ctx);

// Called by the melody interpreter whenever it has waited for the tone output. Acts on a
// pause request recorded by the keyboard hook: the run stands still (the tune already queued
// plays on) until the key event that ends the pause.
void PollKeyEvents(Context& ctx);

}  // namespace vornik

#pragma once
// The turtle command interpreter: moves a pen over the canvas, drawing every move as a
// clipped line from LastPoint, with scaling, rotation, colours and sub-string calls.
#include "context/context.hpp"
#include "strings/strings.hpp"

namespace vornik {

// Runs a turtle command string and releases it if it is a temporary. Error 5 in text mode.
void RunTurtle(Context& ctx, StringValue command);

}  // namespace vornik

#include "strings/string_state.hpp"

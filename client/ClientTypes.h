// Registers every component type of the client in the engine's type registry, so templates,
// scenes and scripts can create them by name; the engine's own types first. Safe to call more
// than once.
#pragma once

void RegisterClientTypes();

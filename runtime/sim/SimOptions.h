// The host options and script verbs of the simulated native halves (--ad-sim, --services,
// --system-file; "ad", "service"), registered by an explicit call rather than by whichever of
// their files the linker keeps. Registering again replaces them.
#pragma once

namespace rt::sim {

// Every one of them; the host calls this before it reads the command line.
void registerOptions();

void registerAdOptions();
void registerServiceOptions();

}  // namespace rt::sim

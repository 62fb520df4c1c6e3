// The simulated host's records (sim/scenario.h) scripted into a FakeAgent:
// the scripted fake answers every method with the host's records, whatever
// the request asks, so tests and benchmarks get exact, fixed bytes.
#pragma once

#include "fakes/agent/fake_agent.h"
#include "sim/scenario.h"

namespace fake {

using sim::GPUId;
using sim::HostScenario;
using sim::MakeGPU;
using sim::MakeGPUs;
using sim::Scenario;
using sim::WatchId;

// Scripts every method of the agent with the scenario's records; changes
// succeed with API_STATUS_OK, subscriptions send their updates and then stay
// open until cancelled.
void Serve(FakeAgent* agent, const Scenario& s);

}  // namespace fake
